#include "QtDialogService.h"

#include "TabEndsEntry.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#ifdef Q_OS_WIN
#include "platform/WindowsApi.h"
#else
#include <alsa/asoundlib.h>
#endif

namespace ui {

namespace {

QWidget* Owner() {
    return DialogOwner();
}

#ifndef Q_OS_WIN
// alsa-lib reports every failed device lookup on stderr: a machine without a
// sound card would print lines at every refused scan.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

// Plays mono S16 samples on the default output and returns once they have
// been played; returns at once when there is no usable output.
void PlayOnDefaultOutput(const std::vector<std::int16_t>& samples) {
    static const bool quiet = (snd_lib_error_set_handler(&QuietAlsa), true);
    (void)quiet;
    snd_pcm_t* raw = nullptr;
    // Opened non-blocking: a device that another program holds fails at once
    // instead of stalling the scan until it is free.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return;
    }
    const std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    if (snd_pcm_nonblock(raw, 0) < 0 ||
        snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           QtDialogService::kToneSampleRate, 1, 100'000) < 0) {
        return;
    }
    const std::int16_t* next = samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(samples.size());
    int failures = 0;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(raw, next, left);
        if (n < 0) {
            // An underrun or a suspended device is recovered from; anything
            // else, or repeated trouble, ends the tone.
            if (++failures > 3 || snd_pcm_recover(raw, static_cast<int>(n), 1) < 0) {
                return;
            }
            continue;
        }
        next += n;
        left -= static_cast<snd_pcm_uframes_t>(n);
    }
    snd_pcm_drain(raw);  // blocks until played: the next tone or message follows this one
}
#endif

}  // namespace

void UseQtDialogs() {
    std::unique_ptr<DialogService> previous = Install(std::make_unique<QtDialogService>());
    if (previous) {
        Install(std::move(previous));  // one installed before stays
    }
}

bool LoadQtTranslation(const QString& language) {
    // Where Qt keeps them on this machine, else beside the program (a
    // deployed installation).
    const QString name = QStringLiteral("qtbase_") + language;
    for (const QString& dir :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (translator->load(name, dir)) {
            QCoreApplication::installTranslator(translator.release());
            return true;
        }
    }
    return false;
}

Answer QtDialogService::MsgBox(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) {
    QMessageBox box(Owner());
    box.setWindowTitle(title);
    // Shown as given: a scanned "G<u>7" is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
    }
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case Buttons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Retry:
            return Answer::Retry;
        default:
            return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
}

QString QtDialogService::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultText) {
    QInputDialog dialog(Owner());
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    // The dialog offers no text format of its own; its prompt label is
    // switched to plain text like the message box's.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        new TabEndsEntry(*field, [&dialog] { dialog.accept(); });  // owned by the field
    }
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString QtDialogService::SaveFileName(const QString& title, const QString& folder,
                                      const QString& proposedName) {
    const QString start = folder.isEmpty() ? proposedName : folder + u'/' + proposedName;
    return QFileDialog::getSaveFileName(Owner(), title, start);
}

QString QtDialogService::OpenFileName(const QString& title, const QString& folder,
                                      const QString& filter) {
    return QFileDialog::getOpenFileName(Owner(), title, folder, filter);
}

QString QtDialogService::FolderName(const QString& instruction) {
    return QFileDialog::getExistingDirectory(Owner(), instruction);
}

void QtDialogService::SetMousePointer(int pointer) {
    m_pointer = pointer;
    if (m_overridden) {
        QApplication::restoreOverrideCursor();
        m_overridden = false;
    }
    if (pointer == PointerArrow) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_overridden = true;
    } else if (pointer == PointerHourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_overridden = true;
    }
}

std::vector<std::int16_t> QtDialogService::ToneSamples(int frequencyHz, int milliseconds,
                                                       int sampleRate) {
    if (frequencyHz <= 0 || milliseconds <= 0 || sampleRate <= 0) {
        return {};
    }
    const auto frames = static_cast<int>(static_cast<long long>(sampleRate) * milliseconds / 1000);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    const int ramp = std::max(1, sampleRate / 200);  // 5 ms fade against clicks
    for (int i = 0; i < frames; ++i) {
        // Both fades apply at once on a tone shorter than the two together.
        const double amp = 0.4 * std::min({1.0, double(i) / ramp, double(frames - i) / ramp});
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            amp * 32767 * std::sin(2 * std::numbers::pi * frequencyHz * i / sampleRate));
    }
    return samples;
}

void QtDialogService::Beep(int frequencyHz, int milliseconds) {
    if (frequencyHz <= 0 || milliseconds <= 0) {
        return;
    }
#ifdef Q_OS_WIN
    ::Beep(static_cast<DWORD>(frequencyHz), static_cast<DWORD>(milliseconds));
#else
    PlayOnDefaultOutput(ToneSamples(frequencyHz, milliseconds, kToneSampleRate));
#endif
}

}  // namespace ui
