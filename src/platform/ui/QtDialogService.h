#pragma once
// The dialog service on Qt's own dialogs, the override cursor and a generated
// sine tone on the default audio output.

#include "DialogService.h"

namespace ui {

class QtDialogService : public DialogService {
public:
    Answer MsgBox(const QString& text, Buttons buttons, Icon icon, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString SaveFileName(const QString& title, const QString& folder,
                         const QString& proposedName) override;
    QString OpenFileName(const QString& title, const QString& folder,
                         const QString& filter) override;
    QString FolderName(const QString& instruction) override;
    void SetMousePointer(int pointer) override;
    int MousePointer() const override { return m_pointer; }
    void Beep(int frequencyHz, int milliseconds) override;

private:
    int m_pointer = PointerDefault;
    bool m_overridden = false;
};

}  // namespace ui
