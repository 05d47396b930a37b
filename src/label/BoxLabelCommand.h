#pragma once
// "Etikett drucken": the label of one box in the report preview, from which
// the worker prints it or saves it as PDF. The printer last used for labels
// is offered first and remembered on its own, apart from the reports'.

#include "platform/core/Types.h"

class QWidget;

namespace label {

enum class EmptyBox {
    Refuse,  // a label says how many devices are in the box: none is an error
    Allow,   // the box was just made; its label goes on before the devices go in
};

// Shows the label of box `boxID` with its current count, modally, owned by
// `owner`. An unknown box, an empty box (when refused), an unusable label
// size or a database error: a message, and no preview. False then.
bool ShowBoxLabel(Long boxID, QWidget* owner, EmptyBox emptyBox = EmptyBox::Refuse);

}  // namespace label
