#pragma once
// Modal message and input boxes, file dialogs, the screen's mouse pointer and
// tones, behind one interface. Windows call the free functions below; tests
// install a ScriptedDialogService that answers from a queue and records what
// was shown.

#include <QString>
#include <memory>

namespace ui {

enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// Values as the classic message box returns them.
enum class Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// Mouse pointer values the program uses.
enum Pointer { PointerDefault = 0, PointerArrow = 1, PointerHourglass = 11 };

class DialogService {
  public:
    virtual ~DialogService() = default;
    virtual Answer MsgBox(const QString& text, Buttons buttons, Icon icon,
                          const QString& title) = 0;
    // Returns the empty text when the user cancels.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // File dialogs; each returns the empty text when cancelled.
    virtual QString SaveFileName(const QString& title, const QString& folder,
                                 const QString& proposedName) = 0;
    virtual QString OpenFileName(const QString& title, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString FolderName(const QString& instruction) = 0;
    virtual void SetMousePointer(int pointer) = 0;
    virtual int MousePointer() const = 0;
    // Sounds one tone and returns when it has ended (silent without audio device).
    virtual void Beep(int frequencyHz, int milliseconds) = 0;
};

// The service in use: the one the program installed at start (the Qt
// dialogs, platform/ui), or the one a test installed instead.
DialogService& Service();
// Installs a service and returns the previous one.
std::unique_ptr<DialogService> Install(std::unique_ptr<DialogService> service);

// The application's name, used as the default title.
QString AppTitle();

Answer MsgBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
              const QString& title = AppTitle());
QString InputBox(const QString& prompt, const QString& title = AppTitle(),
                 const QString& defaultText = QString());
void SetMousePointer(int pointer);
void Beep(int frequencyHz, int milliseconds);

}  // namespace ui
