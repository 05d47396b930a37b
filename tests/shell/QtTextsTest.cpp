// Qt's own dialogs as the worker meets them after start-up: German standard
// buttons and dialog texts, and message and prompt texts shown exactly as given.
#include "platform/ui/QtDialogService.h"
#include "shell/SubMain.h"
#include "support/WindowWatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sorted, joined by "|" so that a failure reads plainly.
QString ButtonTexts(QWidget* dialog) {
    QStringList texts;
    for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (const QAbstractButton* b : box->buttons()) {
            texts << b->text();
        }
    }
    // findChildren and the button box follow widget and platform order, so sorting makes the
    // result comparable. The mnemonic & sorts as a character: "&Nein" and "&Ja" give "&Ja|&Nein".
    texts.sort();
    return texts.join(u'|');
}

// The visible labels in order, joined by "|".
QString LabelTexts(QWidget* dialog) {
    QStringList texts;
    for (const QLabel* l : dialog->findChildren<QLabel*>()) {
        // A label counts as visible only while its dialog is on screen, so this must be called
        // from inside the open dialog; afterwards the result would be empty.
        if (l->isVisible() && !l->text().isEmpty()) {
            texts << l->text();
        }
    }
    return texts.join(u'|');
}

struct QtTexts : ::testing::Test {
    // Runs once, before the first test of the suite; the German texts expected below rely on it.
    static void SetUpTestSuite() { SubMain::SetUpApplication(); }
    ui::QtDialogService dialogs;
};

TEST_F(QtTexts, MessageBoxesShowTheTextAsGivenWithGermanButtons) {
    struct Case {
        ui::Buttons buttons;
        QString text;
        const char* buttonTexts;
        QMessageBox::StandardButton press;
        ui::Answer answer;
    };
    // Each text holds markup that rich text would swallow or change: "G&lt;x>y", for example,
    // would appear as "G<x>y". The button texts are in the sorted order of ButtonTexts, not in
    // screen order.
    const Case cases[] = {
        {ui::Buttons::YesNo, QStringLiteral("G<u>7<u>"), "&Ja|&Nein", QMessageBox::No,
         ui::Answer::No},
        {ui::Buttons::Ok, QStringLiteral("G&lt;x>y"), "OK", QMessageBox::Ok, ui::Answer::Ok},
        {ui::Buttons::OkCancel, QStringLiteral("<b>B0000000042</b>\r\nzweite Zeile"),
         "Abbrechen|OK", QMessageBox::Cancel, ui::Answer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString shown;
        // Starts as a value the test rejects, so a callback that never ran or left early fails the
        // format check.
        Qt::TextFormat format = Qt::AutoText;
        QString buttons;
        // The watch has to exist before MsgBox is called, because that call returns only once the
        // box has been answered. A failed ASSERT leaves just this lambda, before the click.
        const WindowWatch<QMessageBox> answer([&](QMessageBox& box) {
            const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            shown = label->text();
            // QLabel::text() returns the string as it was set, whatever the format, so equal text
            // alone does not prove that the tags are shown literally; the format must be PlainText
            // too.
            format = label->textFormat();
            buttons = ButtonTexts(&box);
            QTest::mouseClick(box.button(c.press), Qt::LeftButton);
        });
        EXPECT_EQ(dialogs.MsgBox(c.text, c.buttons, ui::Icon::None, QStringLiteral("Pellix")),
                  c.answer);
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(buttons.toStdString(), c.buttonTexts);
    }
}

TEST_F(QtTexts, InputBoxShowsThePromptAsGivenWithGermanButtons) {
    const QString prompt = QStringLiteral("Bitte <b>Kisten Nr.</b> G<u>7 scannen");
    struct Case {
        Qt::Key key;
        QString typed;
        QString result;
    };
    // A scanner's Tab before the number is swallowed, the one after it ends the value.
    for (const Case& c :
         {Case{Qt::Key_Return, QStringLiteral("B0000000042"), QStringLiteral("B0000000042")},
          Case{Qt::Key_Tab, QStringLiteral("B0000000043"), QStringLiteral("B0000000043")},
          Case{Qt::Key_Escape, QStringLiteral("B1"), QString()}}) {
        SCOPED_TRACE(c.key);
        QString labels, buttons;
        Qt::TextFormat format = Qt::AutoText;
        const WindowWatch<QInputDialog> answer([&](QInputDialog& dialog) {
            // The later comparison with the bare prompt also shows that no other non-empty label
            // is visible.
            labels = LabelTexts(&dialog);
            const auto* label = dialog.findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            format = label->textFormat();
            buttons = ButtonTexts(&dialog);
            auto* edit = dialog.findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // The field is still empty here, so this Tab must neither close the dialog nor move
            // the focus to a button.
            QTest::keyClick(edit, Qt::Key_Tab);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(QApplication::focusWidget(), edit);
            QTest::keyClicks(edit, c.typed);
            // Return and Tab hand over the typed number, while Escape drops "B1" and gives an
            // empty string.
            QTest::keyClick(edit, c.key);
        });
        EXPECT_EQ(dialogs.InputBox(prompt, QStringLiteral("Pellix"), QString()), c.result);
        EXPECT_EQ(labels, prompt);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(buttons.toStdString(), "Abbrechen|OK");
    }
}

TEST_F(QtTexts, SaveDialogSpeaksGerman) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString labels, buttons;
    const WindowWatch<QFileDialog> answer([&](QFileDialog& dialog) {
        labels = LabelTexts(&dialog);
        buttons = ButtonTexts(&dialog);
        // This object name belongs to Qt's own file dialog widget; a native system dialog would
        // have no such child.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Return accepts the proposed name unchanged. The directory is new and empty, so no
        // question about overwriting can come up.
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString chosen = dialogs.SaveFileName(QStringLiteral("Datei Speichern"), dir.path(),
                                                QStringLiteral("W_SNR.csv"));
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("W_SNR.csv")));
    // "Look in:", "File name:", "Files of type:"; Save and Cancel.
    EXPECT_EQ(labels.toStdString(), "Suchen in:|Datei&name:|Dateien des Typs:");
    EXPECT_EQ(buttons.toStdString(), "Abbrechen|S&peichern");
}

}  // namespace
