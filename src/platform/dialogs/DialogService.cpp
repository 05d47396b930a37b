/*
 * Keeps the one dialog service of the process and forwards the free functions to it. A service
 * must be installed before the first box, pointer change or tone, or Service throws.
 */
#include "DialogService.h"

#include <QCoreApplication>

#include <stdexcept>

namespace ui {

namespace {

std::unique_ptr<DialogService>& Installed() {
    static std::unique_ptr<DialogService> service;
    return service;
}

}  // namespace

DialogService& Service() {
    auto& s = Installed();
    if (!s) {
        // Every program installs its dialogs at start (ui::UseQtDialogs).
        throw std::logic_error("no dialog service installed");
    }
    return *s;
}

// The caller owns the service returned; ignoring the result destroys it. Installing null leaves
// none in use.
std::unique_ptr<DialogService> Install(std::unique_ptr<DialogService> service) {
    // Moved out first, since the assignment below would otherwise destroy the old service.
    auto previous = std::move(Installed());
    Installed() = std::move(service);
    return previous;
}

QString AppTitle() {
    return QCoreApplication::applicationName();
}

Answer MsgBox(const QString& text, Buttons buttons, Icon icon, const QString& title) {
    return Service().MsgBox(text, buttons, icon, title);
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    return Service().InputBox(prompt, title, defaultText);
}

void SetMousePointer(int pointer) {
    Service().SetMousePointer(pointer);
}

void Beep(int frequencyHz, int milliseconds) {
    Service().Beep(frequencyHz, milliseconds);
}

}  // namespace ui
