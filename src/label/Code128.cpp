#include "label/Code128.h"

#include <zint.h>

#include <memory>

namespace label {

Barcode Code128(const QString& text) {
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(),
                                                                          &ZBarcode_Delete);
    if (!symbol) {
        throw BarcodeError("zint: out of memory");
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;  // the label prints the number in a font of its own
    symbol->input_mode = DATA_MODE;
    const QByteArray data = text.toLatin1();
    int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<int>(data.size()));
    if (rc < ZINT_ERROR) {
        rc = ZBarcode_Buffer_Vector(symbol.get(), 0);
    }
    if (rc >= ZINT_ERROR || symbol->vector == nullptr || symbol->width <= 0 ||
        symbol->vector->width <= 0) {
        throw BarcodeError(symbol->errtxt[0] != '\0' ? symbol->errtxt : "zint: no symbol");
    }
    // The vector output has its own unit (a few per module): back to modules.
    const double unit = symbol->vector->width / symbol->width;
    Barcode code;
    code.modules = symbol->width;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r != nullptr; r = r->next) {
        code.bars.push_back({r->x / unit, r->width / unit});
    }
    return code;
}

}  // namespace label
