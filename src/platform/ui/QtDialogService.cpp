#include "QtDialogService.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMediaDevices>
#include <QMessageBox>
#include <QTimer>
#include <QtMath>

namespace ui {

namespace {

QWidget* Owner() { return QApplication::activeWindow(); }

}  // namespace

Answer QtDialogService::MsgBox(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) {
    QMessageBox box(Owner());
    box.setWindowTitle(title);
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
    bool ok = false;
    const QString text =
        QInputDialog::getText(Owner(), title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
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

void QtDialogService::Beep(int frequencyHz, int milliseconds) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || frequencyHz <= 0 || milliseconds <= 0) {
        return;  // no audio here: silent
    }
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        format = device.preferredFormat();
        if (format.sampleFormat() != QAudioFormat::Int16) {
            return;
        }
    }
    const int rate = format.sampleRate();
    const int channels = format.channelCount();
    const int frames = rate * milliseconds / 1000;
    QByteArray pcm(frames * channels * static_cast<int>(sizeof(qint16)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    const int ramp = std::max(1, rate / 200);  // 5 ms fade against clicks
    for (int i = 0; i < frames; ++i) {
        double amp = 0.4;
        if (i < ramp) {
            amp *= double(i) / ramp;
        } else if (frames - i < ramp) {
            amp *= double(frames - i) / ramp;
        }
        const auto v = static_cast<qint16>(amp * 32767 * qSin(2 * M_PI * frequencyHz * i / rate));
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] = v;
        }
    }
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State s) {
        if (s == QAudio::IdleState || s == QAudio::StoppedState) {
            loop.quit();
        }
    });
    QTimer::singleShot(milliseconds + 500, &loop, &QEventLoop::quit);  // never hang on a device
    sink.start(&buffer);
    if (sink.error() == QAudio::NoError) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    sink.stop();
}

}  // namespace ui
