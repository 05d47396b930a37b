/*
 * Plays the user's part in dialogs: each call is recorded first, then answered from the front of a
 * queue, or with a fixed reply once that queue is empty. ScopedScriptedDialogs swaps such a
 * service in through Install and puts the former one back when it ends.
 */
#include "ScriptedDialogService.h"

namespace ui {

QStringList ScriptedDialogService::MessageTexts() const {
    QStringList texts;
    for (const Message& m : messages) {
        texts << m.text;
    }
    return texts;
}

// Forgets only what was recorded; queued answers, the callback and the current pointer stay.
void ScriptedDialogService::Clear() {
    messages.clear();
    prompts.clear();
    fileRequests.clear();
    tones.clear();
    pointers.clear();
}

Answer ScriptedDialogService::MsgBox(const QString& text, Buttons buttons, Icon icon,
                                     const QString& title) {
    const Message m{text, title, buttons, icon};
    messages.push_back(m);
    // Runs after recording and before the answer is taken, so the callback finds this message in
    // the list and can still queue the answer to it.
    if (onMessage) {
        onMessage(m);
    }
    if (!answers.empty()) {
        // Handed out as queued, without checking that the box has such a button.
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (buttons) {
        case Buttons::YesNo:
        case Buttons::YesNoCancel:
            return Answer::Yes;
        case Buttons::RetryCancel:
            return Answer::Retry;
        default:
            return Answer::Ok;
    }
}

QString ScriptedDialogService::InputBox(const QString& prompt, const QString& title,
                                        const QString& defaultText) {
    prompts.push_back(Input{prompt, title, defaultText});
    // An empty queue acts as a cancel; the default text is recorded but not returned.
    if (inputs.empty()) {
        return QString();
    }
    QString text = inputs.front();
    inputs.pop_front();
    return text;
}

// The save, open and folder dialogs draw on this one queue, so names must be queued in the order
// the dialogs will open.
QString ScriptedDialogService::NextFileName() {
    if (fileNames.empty()) {
        return QString();
    }
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QString ScriptedDialogService::SaveFileName(const QString& title, const QString& folder,
                                            const QString& proposedName) {
    fileRequests.push_back(FileRequest{QStringLiteral("save"), title, folder, proposedName});
    return NextFileName();
}

QString ScriptedDialogService::OpenFileName(const QString& title, const QString& folder,
                                            const QString& filter) {
    fileRequests.push_back(FileRequest{QStringLiteral("open"), title, folder, filter});
    return NextFileName();
}

QString ScriptedDialogService::FolderName(const QString& instruction) {
    fileRequests.push_back(
        FileRequest{QStringLiteral("folder"), instruction, QString(), QString()});
    return NextFileName();
}

void ScriptedDialogService::SetMousePointer(int pointer) {
    m_pointer = pointer;
    pointers.push_back(pointer);
}

void ScriptedDialogService::Beep(int frequencyHz, int milliseconds) {
    tones.emplace_back(frequencyHz, milliseconds);
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
    auto service = std::make_unique<ScriptedDialogService>();
    // Taken before the move, which leaves the local pointer null; the installed object keeps its
    // address.
    m_service = service.get();
    m_previous = Install(std::move(service));
}

// The scripted service comes back from Install and is destroyed here with its records. Nested
// scopes must end in reverse order for each to restore the right service.
ScopedScriptedDialogs::~ScopedScriptedDialogs() {
    Install(std::move(m_previous));
}

}  // namespace ui
