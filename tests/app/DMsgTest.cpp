// The message dialog takes its text and icon when shown and closes with its button.
#include "app/dmsgu.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(DMsg, ShowsItsMessageAsPlainTextAndItsIconThenClosesWithOk) {
    TDMsg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Message");
    EXPECT_EQ(dialog.size(), QSize(465, 98));
    EXPECT_TRUE(dialog.icon.isNull()) << "created empty";
    dialog.message = "<b>Port</b> 139 is already in use.";
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    dialog.icon = QIcon(picture);

    QString shownText;
    QSize shownIcon;
    // The zero-delay timer fires only after exec() has shown the dialog and entered its event
    // loop, so it reads the label and icon as displayed and then clicks Ok; without that click
    // exec() would never return.
    QTimer::singleShot(0, &dialog, [&] {
        shownText = dialog.MsgText->text();
        shownIcon = dialog.MsgIcon->pixmap().size();
        dialog.OkBtn->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // The markup comes back unchanged, and the label's format is plain text, so the tags show
    // literally instead of as bold.
    EXPECT_EQ(shownText, "<b>Port</b> 139 is already in use.");
    EXPECT_EQ(dialog.MsgText->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownIcon, QSize(32, 32));
    EXPECT_EQ(dialog.MsgText->geometry(), QRect(64, 25, 377, 17));
    EXPECT_EQ(dialog.OkBtn->geometry(), QRect(195, 69, 75, 25));
}

}  // namespace
