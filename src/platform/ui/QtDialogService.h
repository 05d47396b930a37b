#pragma once
// The dialog service on Qt's own dialogs, the override cursor and a generated
// sine tone on the default audio output (ALSA; the system's Beep on Windows).

#include "platform/dialogs/DialogService.h"

#include <cstdint>
#include <vector>

namespace ui {

// Loads Qt's own translations (qtbase_<language>.qm) for its standard buttons
// and dialogs, whatever the machine's locale. Call once the application object
// exists and before the first window; false when no catalogue was found.
bool LoadQtTranslation(const QString& language);

// Makes Qt's dialogs the program's message and input boxes, file dialogs and
// tones, unless a service is installed already. Call once the application
// object exists.
void UseQtDialogs();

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
    // Blocks until the tone has been played; silent and immediate where
    // there is no audio output.
    void Beep(int frequencyHz, int milliseconds) override;

    static constexpr int kToneSampleRate = 44100;
    // The tone as mono 16-bit samples: a sine with a 5 ms fade at both ends.
    static std::vector<std::int16_t> ToneSamples(int frequencyHz, int milliseconds,
                                                 int sampleRate = kToneSampleRate);

  private:
    int m_pointer = PointerDefault;
    bool m_overridden = false;
};

}  // namespace ui
