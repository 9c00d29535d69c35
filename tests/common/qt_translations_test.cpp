// Qt's own dialogs speak the user's language: Chinese under a Chinese locale and without one.
#include "common/gui/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The texts of a shown dialog's buttons, sorted, without their shortcut marks ("保存(&S)").
QStringList buttonTexts(QWidget *dialog)
{
    // findChild returns the first QDialogButtonBox under the dialog, so a dialog without one gives
    // an empty list. The '&' goes first, which leaves a trailing mnemonic such as "(S)" for the
    // pattern to strip, so "保存(&S)" becomes "保存". Sorting makes the comparison independent of the
    // order in which the style lays out the buttons.
    QStringList texts;
    const auto *box = dialog->findChild<QDialogButtonBox *>();
    if (box)
        for (QAbstractButton *button : box->buttons())
            texts << button->text().remove(QLatin1Char('&')).remove(QRegularExpression(QStringLiteral("\\([A-Z]\\)$")));
    texts.sort();
    return texts;
}

TEST(QtTranslationsTest, StandardDialogsFollowTheLocaleAndDefaultToChinese)
{
    struct Case {
        const char *name;
        QStringList environment;
        QStringList messageButtons; // sorted
        QStringList saveButtons;    // sorted
    };
    const QStringList chineseMessage{QStringLiteral("取消"), QStringLiteral("确定")};
    const QStringList chineseSave{QStringLiteral("保存"), QStringLiteral("取消")};
    // The C locale and an empty environment expect Chinese as well, so the Chinese texts are the
    // default and not only the answer to a zh_CN locale.
    const Case cases[] = {
        {"Chinese locale", {QStringLiteral("LANG=zh_CN.UTF-8")}, chineseMessage, chineseSave},
        {"no locale", {}, chineseMessage, chineseSave},
        {"the C locale", {QStringLiteral("LANG=C.UTF-8")}, chineseMessage, chineseSave},
        {"LC_ALL over LANG",
         {QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_ALL=zh_CN.UTF-8")},
         chineseMessage,
         chineseSave},
        // The other way round shows that the translation, not the default, made the texts.
        {"English locale",
         {QStringLiteral("LANG=en_US.UTF-8")},
         {QStringLiteral("Cancel"), QStringLiteral("OK")},
         {QStringLiteral("Cancel"), QStringLiteral("Save")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const QString &variable : c.environment)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QTranslator *translator = installQtTranslations(programLocale(environment));
        // Only the English case expects "Cancel" as its first sorted text. Every other case needs
        // a translator, while the English case may legitimately get none.
        if (c.messageButtons.first() != QStringLiteral("Cancel")) {
            ASSERT_NE(translator, nullptr) << "Qt's translations are not installed (qt6-translations-l10n)";
        }

        QMessageBox message(QMessageBox::Question, QStringLiteral("导出"), QStringLiteral("继续吗？"),
                            QMessageBox::Ok | QMessageBox::Cancel);
        message.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&message));
        EXPECT_EQ(buttonTexts(&message), c.messageButtons);
        message.close();

        QFileDialog save(nullptr, QStringLiteral("导出到"));
        // The non-native dialog is a Qt widget that holds a QDialogButtonBox, which buttonTexts
        // can read; a platform dialog has no such child.
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&save));
        EXPECT_EQ(buttonTexts(&save), c.saveButtons);
        save.close();

        // The test removes and deletes each case's translator, so the next case starts from Qt's
        // untranslated texts.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
}

} // namespace
