/*
 * Drives the box editor through its grid and buttons and turns each step into a result text. Open
 * must succeed before Scan, Range or Listed, which use the editor unchecked. Scan and Range note
 * the message count, act, then let Outcome judge the step by the messages added since.
 */
#include "StationEditor.h"

#include "GridTyping.h"

#include "platform/ui/RecordsetGrid.h"

#include <QPushButton>

namespace reliability {

QString Flat(const QString& text) {
    QString s = text;
    // A tab would shift the fields of a result line, a line break would split it.
    s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

StationEditor::StationEditor() = default;

StationEditor::~StationEditor() {
    // Left to member destruction, the editor would outlive the DbClass instance released below.
    if (m_editor) {
        m_editor->hide();
        m_editor.reset();
    }
    DbClass::ReleaseInstance();
}

bool StationEditor::Open(QString& error) {
    try {
        m_box = DbClass::Instance().CreateBox();
    } catch (const ado::Error& e) {
        error = e.Description();
        return false;
    }
    m_editor = std::make_unique<frmAddBox>();
    m_editor->SetBoxID(-m_box);
    if (!ShowActive(m_editor.get())) {
        error = QStringLiteral("the editor did not become active");
        return false;
    }
    return true;
}

QString StationEditor::Outcome(std::size_t before) {
    // Tones and prompts are not needed; the messages tell the outcome.
    m_dialogs->tones.clear();
    m_dialogs->prompts.clear();
    // The message list is not cleared here, so earlier counts stay valid: with before 3 and size
    // 5, messages 3 and 4 are joined.
    if (m_dialogs->messages.size() == before) {
        return QStringLiteral("ok\t");
    }
    QStringList texts;
    for (std::size_t i = before; i < m_dialogs->messages.size(); ++i) {
        texts << Flat(m_dialogs->messages[i].text);
    }
    return QStringLiteral("refused\t") + texts.join(QStringLiteral(" | "));
}

StationEditor::Answer StationEditor::Scan(const QString& serNr) {
    const std::size_t before = m_dialogs->messages.size();
    Answer answer;
    answer.typed = TypeAndEnter(m_editor->grdDataGrid, serNr);
    answer.outcome = Outcome(before);
    return answer;
}

StationEditor::Answer StationEditor::Range(const QString& start, const QString& end) {
    const std::size_t before = m_dialogs->messages.size();
    // Queued before the click, whose handler runs before click() returns.
    m_dialogs->inputs = {start, end};
    m_editor->cbtAddSequenz->click();
    Answer answer;
    // Taken before the next click, so that its messages don't count towards the range.
    answer.outcome = Outcome(before);
    m_editor->cbtAdd->click();
    return answer;
}

QStringList StationEditor::Listed() const {
    QStringList texts;
    const ui::RecordsetModel* model = m_editor->grdDataGrid->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->data(model->index(row, 0), Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

}  // namespace reliability
