/*
 * Exercises picking, saving and QR scanning through a picker whose dialogs are scripted, so no
 * window opens. A test queues answers with answerNext, one per dialog, where an empty answer
 * stands for cancelling; it then awaits the picker and looks at the real files below a temporary
 * folder. Results are nested: the outer layer says whether the task finished, the next holds an
 * error or a success, and the innermost is empty when the user cancelled. The recorded dialog
 * calls show which folder, name and kind were asked for.
 */
#include "pickers/Picker.h"

#include "FakeFileDialogs.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "l10n/AppLocalizations.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TestFiles::readFile;

namespace
{
    // A picture of a QR code holding `text`, with a white border like a screenshot.
    QImage qrImage(const std::string &text)
    {
        // Asks for a picture of 300 by 300 with a margin of 4; readers need that blank border to
        // find the code.
        const ZXing::BitMatrix matrix
            = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 300, 300);
        QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x)
                image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
        return image;
    }

    // The members depend on each other in order: the paths use the temporary folder, and the
    // picker uses the dialogs and the paths. C++ builds them as declared and destroys them in
    // reverse, so the folder outlives its users.
    class PickerTest : public testing::Test
    {
    protected:
        PickerTest()
        {
            // The QR tests compare against the English message, so the language must be fixed
            // before a picker method runs.
            AppLocalizations::load(Locale(u"en"_s));
            // The dialogs start in the downloads folder only if it exists; one test removes it to
            // reach the other branch.
            QDir().mkpath(downloads());
        }

        QString downloads() const { return root.filePath(u"downloads"_s); }

        QTemporaryDir root;
        // All four locations lie below the temporary folder, which keeps the tests away from the
        // real home.
        AppPath paths { AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
            root.filePath(u"tmp"_s), root.filePath(u"bundle"_s) } };
        FakeFileDialogs dialogs;
        Picker picker { dialogs, paths };
    };

    // The same file is picked twice, with and without its content, and a third dialog is
    // cancelled. Answers are used in the order they were queued, so the calls below must keep that
    // order.
    TEST_F(PickerTest, PickedFileComesWithItsContentFromTheDownloadsFolder)
    {
        const QString path = root.filePath(u"elsewhere/profile.yaml"_s);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(TestFiles::writeFile(path, "mixed-port: 7890\n"));
        dialogs.answerNext(path);
        dialogs.answerNext(path);
        dialogs.answerNext(std::nullopt);

        const auto withData = awaitTask(picker.pickerFile());
        const auto withoutData = awaitTask(picker.pickerFile(false));
        const auto cancelled = awaitTask(picker.pickerFile());

        ASSERT_TRUE(withData.has_value() && withData->has_value());
        EXPECT_EQ(**withData, (PickedFile { path, u"profile.yaml"_s, QByteArray("mixed-port: 7890\n") }));
        ASSERT_TRUE(withoutData.has_value() && withoutData->has_value());
        // With false the content is left empty rather than set to zero bytes, so a caller can tell
        // "not read" from "empty file".
        EXPECT_EQ(**withoutData, (PickedFile { path, u"profile.yaml"_s, std::nullopt }));
        ASSERT_TRUE(cancelled.has_value() && cancelled->has_value());
        EXPECT_EQ(**cancelled, std::nullopt);
        ASSERT_EQ(dialogs.calls().size(), 3);
        EXPECT_EQ(dialogs.calls().first().directory, downloads());
    }

    TEST_F(PickerTest, WithoutADownloadsFolderTheDialogsOpenInTheHomeFolder)
    {
        // Given a folder that does not exist, a dialog opens in the folder
        // the client was started from.
        ASSERT_TRUE(QDir(downloads()).removeRecursively());
        // This file lies in the test's own "home" location. The folder expected below is the
        // user's home as Qt reports it, which is a different place.
        const QString local = root.filePath(u"home/backup.zip"_s);
        ASSERT_TRUE(TestFiles::writeFile(local, "archive"));
        (void)awaitTask(picker.pickerFile(false));
        (void)awaitTask(picker.saveFile(u"melvora.log"_s, "line\n"));
        (void)awaitTask(picker.saveFileWithPath(u"melvora_backup.zip"_s, local));
        ASSERT_EQ(dialogs.calls().size(), 3);
        for (const FakeFileDialogs::Call &call : dialogs.calls())
            EXPECT_EQ(call.directory, QDir::homePath());
    }

    // The dialog names a file that was not created. The task itself finishes, and the failed read
    // shows up as the error inside its result, not as a cancelled pick.
    TEST_F(PickerTest, UnreadablePickedFileIsAnError)
    {
        dialogs.answerNext(root.filePath(u"gone.yaml"_s));

        const auto picked = awaitTask(picker.pickerFile());

        ASSERT_TRUE(picked.has_value());
        EXPECT_FALSE(picked->has_value());
    }

    // Neither "chosen" nor "deeper" exists beforehand, so the save has to create both. The second
    // save is cancelled and gives an empty result instead of an error.
    TEST_F(PickerTest, SaveFileWritesTheBytesCreatingFolders)
    {
        const QString target = root.filePath(u"chosen/deeper/logs.txt"_s);
        dialogs.answerNext(target);
        dialogs.answerNext(std::nullopt);

        const auto saved = awaitTask(picker.saveFile(u"melvora.log"_s, "line 1\n"));
        const auto cancelled = awaitTask(picker.saveFile(u"melvora.log"_s, "line 2\n"));

        ASSERT_TRUE(saved.has_value() && saved->has_value());
        EXPECT_EQ(**saved, target);
        EXPECT_EQ(readFile(target), "line 1\n");
        ASSERT_TRUE(cancelled.has_value() && cancelled->has_value());
        EXPECT_EQ(**cancelled, std::nullopt);
        EXPECT_EQ(dialogs.calls().first().suggestedName, u"melvora.log"_s);
        EXPECT_EQ(dialogs.calls().first().directory, downloads());
    }

    // The local file is a temporary one that the picker takes over: it must be gone after a copy
    // and after a cancel alike.
    TEST_F(PickerTest, SaveFileWithPathCopiesAndAlwaysDeletesTheLocalFile)
    {
        const QString local = root.filePath(u"home/backup.zip"_s);
        const QString target = root.filePath(u"chosen/backup copy.zip"_s);
        ASSERT_TRUE(TestFiles::writeFile(local, "archive"));
        dialogs.answerNext(target);

        const auto saved = awaitTask(picker.saveFileWithPath(u"melvora_backup.zip"_s, local));

        ASSERT_TRUE(saved.has_value() && saved->has_value());
        EXPECT_EQ(**saved, target);
        EXPECT_EQ(readFile(target), "archive");
        EXPECT_FALSE(QFileInfo::exists(local));

        // The first call deleted the local file, so it is written again, with other content to
        // reveal an unwanted copy.
        ASSERT_TRUE(TestFiles::writeFile(local, "archive 2"));
        dialogs.answerNext(std::nullopt);
        const auto cancelled = awaitTask(picker.saveFileWithPath(u"melvora_backup.zip"_s, local));

        ASSERT_TRUE(cancelled.has_value() && cancelled->has_value());
        EXPECT_EQ(**cancelled, std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(local));
        // The earlier target still holds the first content, which shows that the cancelled call
        // wrote nothing.
        EXPECT_EQ(readFile(target), "archive");
    }

    // A missing source is not an error: the chosen file is created with zero bytes, and nothing
    // may be left behind at the source path.
    TEST_F(PickerTest, SaveFileWithPathOfAMissingFileSavesAnEmptyOne)
    {
        const QString local = root.filePath(u"home/sub/missing.zip"_s);
        const QString target = root.filePath(u"chosen/empty.zip"_s);
        dialogs.answerNext(target);

        const auto saved = awaitTask(picker.saveFileWithPath(u"x.zip"_s, local));

        ASSERT_TRUE(saved.has_value() && saved->has_value());
        EXPECT_TRUE(QFileInfo(target).isFile());
        EXPECT_EQ(QFileInfo(target).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(local));
    }

    // Runs the whole way from a picture on disk to the decoded text, including the query part of
    // the address.
    TEST_F(PickerTest, QrCodeWithAnAddressGivesTheAddress)
    {
        const QString image = root.filePath(u"qr.png"_s);
        ASSERT_TRUE(qrImage("https://sub.melvora.com/api/v1/client/subscribe?token=abc").save(image));
        dialogs.answerNext(image);

        const auto scanned = awaitTask(picker.pickerConfigQRCode());

        ASSERT_TRUE(scanned.has_value());
        ASSERT_TRUE(scanned->has_value()) << scanned->error().toStdString();
        EXPECT_EQ(**scanned, u"https://sub.melvora.com/api/v1/client/subscribe?token=abc"_s);
        // The scan must open the image dialog, not the one for general files.
        EXPECT_EQ(dialogs.calls().first().kind, FakeFileDialogs::Call::Kind::image);
    }

    // Three failures at different stages, no code found, a code that holds plain words, and a file
    // that cannot be decoded as a picture, must all end in the same message for the user.
    TEST_F(PickerTest, PicturesWithoutAnAddressCodeGiveTheLocalizedError)
    {
        QImage plain(200, 120, QImage::Format_RGB32);
        plain.fill(Qt::darkCyan);
        struct Case
        {
            const char *name;
            QString file;
            // Each case makes its own file. The first one captures the plain picture by reference,
            // which works because that picture lives as long as the list.
            std::function<bool(const QString &)> make;
        };
        const QList<Case> cases {
            { "no code", u"plain.png"_s, [&plain](const QString &path) { return plain.save(path); } },
            { "code without an address", u"text.png"_s,
                [](const QString &path) { return qrImage("just some words").save(path); } },
            { "not a picture", u"notes.png"_s,
                [](const QString &path) { return TestFiles::writeFile(path, "not an image"); } },
        };
        const QString expected = AppLocalizations::current().pleaseUploadValidQrcode();
        // Pins the English text first; otherwise the comparisons below would also pass if the
        // message were in another language.
        ASSERT_EQ(expected, u"Please upload a valid QR code"_s);
        for (const Case &item : cases) {
            SCOPED_TRACE(item.name);
            const QString path = root.filePath(item.file);
            ASSERT_TRUE(item.make(path));
            dialogs.answerNext(path);

            const auto scanned = awaitTask(picker.pickerConfigQRCode());

            ASSERT_TRUE(scanned.has_value());
            ASSERT_FALSE(scanned->has_value());
            EXPECT_EQ(scanned->error(), expected);
        }
    }

    // Cancelling is a success without a value, so it must not show the message about an invalid
    // code.
    TEST_F(PickerTest, CancelledImagePickGivesNothing)
    {
        dialogs.answerNext(std::nullopt);

        const auto scanned = awaitTask(picker.pickerConfigQRCode());

        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        EXPECT_EQ(**scanned, std::nullopt);
    }
}
