#pragma once
// A dialog service for tests, benchmarks and fault runs: answers come from
// queues, and everything shown is recorded.

#include "DialogService.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

class ScriptedDialogService : public DialogService {
  public:
    struct Message {
        QString text;
        QString title;
        Buttons buttons;
        Icon icon;
    };
    struct Input {
        QString prompt;
        QString title;
        QString defaultText;
    };
    struct FileRequest {
        QString kind;  // "save", "open", "folder"
        QString title;
        QString folder;
        QString nameOrFilter;
    };

    // Answers, used in order; an empty queue gives Ok (or the first button),
    // the empty text and a cancelled file dialog.
    std::deque<Answer> answers;
    std::deque<QString> inputs;
    std::deque<QString> fileNames;

    // Recorded.
    std::vector<Message> messages;
    std::vector<Input> prompts;
    std::vector<FileRequest> fileRequests;
    std::vector<std::pair<int, int>> tones;  // frequency, milliseconds
    std::vector<int> pointers;

    // Called while a message is "on screen" (the state a person would see then).
    std::function<void(const Message&)> onMessage;

    QStringList MessageTexts() const;
    void Clear();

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
    QString NextFileName();
    int m_pointer = PointerDefault;
};

// Installs a scripted service for the lifetime of the object.
class ScopedScriptedDialogs {
  public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
    ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;
    ScriptedDialogService* operator->() { return m_service; }
    ScriptedDialogService& operator*() { return *m_service; }

  private:
    ScriptedDialogService* m_service;
    std::unique_ptr<DialogService> m_previous;
};

}  // namespace ui
