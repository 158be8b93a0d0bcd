// The signature check of a downloaded program against the build's key, with
// signatures made by the release tool's signing, by the tool itself and by
// plain openssl.

#include "app/update/update_signature.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include "app/update_manifest.h"
#include "net/http_request.h"
#include "signing.h"

namespace {

// The key and the folder of the key files come from the build as string literals. The public key
// must belong to update_test_key.pem, or the rows expected to verify fail.
const QString kTestKey = QStringLiteral(R27_TEST_UPDATE_PUBLIC_KEY);
const std::string kKeyPem = R27_TEST_UPDATE_KEYS "/update_test_key.pem";
const std::string kOtherKeyPem = R27_TEST_UPDATE_KEYS "/update_other_key.pem";
// The length is given because the text holds a zero byte: 23 bytes before it, the zero itself and
// 27 after it make 51. Without it the array would end at the zero.
const QByteArray kProgram("the new program's bytes\0 and more after a zero byte", 51);

// A failed signing is reported but does not stop the test; the empty text it returns would then be
// judged as a missing signature.
QString Sign(const std::string& key_pem, const QByteArray& bytes) {
    std::string error;
    const std::string signature = release_signing::SignBytes(key_pem, bytes.toStdString(), &error);
    EXPECT_FALSE(signature.empty()) << error;
    return QString::fromStdString(signature);
}

// Each test gets a fresh folder with the program file already written; the folder and its files go
// with the fixture.
class CheckSignature : public ::testing::Test {
protected:
    void SetUp() override { path = Write(QStringLiteral("program"), kProgram); }
    // The local QFile closes when the function returns, so the bytes are on disk before a caller
    // uses the path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString file_path = dir.filePath(name);
        QFile file(file_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file_path;
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(CheckSignature, SignatureTexts) {
    const QString valid = Sign(kKeyPem, kProgram);
    // 64 signature bytes take 22 groups of four Base64 characters, hence 88. The test stops here
    // otherwise, since the lines below index and split the text by position.
    ASSERT_EQ(valid.size(), 88);
    QString flipped = valid;
    // Picks a letter that surely differs yet is still Base64, so the text decodes to 64 bytes and
    // the row reaches the mismatch and not the malformed result.
    flipped[10] = flipped[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString of_63_bytes = QString::fromLatin1(QByteArray(63, 'x').toBase64());
    // 65 bytes also encode to 88 characters, so only the decoded length gives this one away; 63
    // bytes encode to 84.
    const QString of_65_bytes = QString::fromLatin1(QByteArray(65, 'x').toBase64());
    struct Case {
        const char* name;
        QString signature;
        SignatureCheck expected;
    };
    // Blanks around the text are dropped first; if nothing is left the signature is missing. What
    // remains must be strict Base64 of 64 bytes, or it is malformed. Only then does the check
    // against the file decide between verified and mismatch. The row signed over the first 23
    // bytes would verify if the file were read only up to its zero byte.
    const Case cases[] = {
        {"valid", valid, SignatureCheck::kVerified},
        {"blanks around it", QStringLiteral(" \t") + valid + QStringLiteral("\r\n"),
         SignatureCheck::kVerified},
        {"none", QString(), SignatureCheck::kMissing},
        {"only blanks", QStringLiteral(" \r\n"), SignatureCheck::kMissing},
        {"not Base64", QStringLiteral("not a signature!"), SignatureCheck::kMalformed},
        {"a line break inside", valid.left(40) + QStringLiteral("\r\n") + valid.mid(40),
         SignatureCheck::kMalformed},
        {"a stray character inside", valid.left(40) + QStringLiteral("!") + valid.mid(40),
         SignatureCheck::kMalformed},
        {"a full-width character inside", valid.left(40) + QStringLiteral("＝") + valid.mid(40),
         SignatureCheck::kMalformed},
        {"63 bytes", of_63_bytes, SignatureCheck::kMalformed},
        {"65 bytes", of_65_bytes, SignatureCheck::kMalformed},
        {"one digit changed", flipped, SignatureCheck::kMismatch},
        {"of other bytes", Sign(kKeyPem, QByteArray("other bytes")), SignatureCheck::kMismatch},
        {"of the bytes before the zero byte", Sign(kKeyPem, kProgram.left(23)),
         SignatureCheck::kMismatch},
        {"by another key", Sign(kOtherKeyPem, kProgram), SignatureCheck::kMismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_signature(path, c.signature, kTestKey), c.expected) << c.name;
    }
}

TEST_F(CheckSignature, KeyAndFileFaultsNeverVerify) {
    const QString valid = Sign(kKeyPem, kProgram);
    const QString of_31_bytes = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    // File and signature are right here, so only the key can be the cause. An empty key is a bad
    // key to this function, whereas new_program_verified takes it to mean that no signature is
    // required.
    for (const QString& key : {QString(), of_31_bytes, QStringLiteral("not a key")}) {
        EXPECT_EQ(check_signature(path, valid, key), SignatureCheck::kBadKey) << key.toStdString();
    }
    // A file that cannot be read has a result of its own, distinct from a signature that does not
    // match.
    EXPECT_EQ(check_signature(dir.filePath(QStringLiteral("missing")), valid, kTestKey),
              SignatureCheck::kUnreadable);
    // An empty file cannot be mapped; its signature is still checked.
    const QString empty = Write(QStringLiteral("empty"), QByteArray());
    EXPECT_EQ(check_signature(empty, Sign(kKeyPem, QByteArray()), kTestKey),
              SignatureCheck::kVerified);
    // The counterpart of the line above: being empty does not make a file pass with a signature
    // made for other bytes.
    EXPECT_EQ(check_signature(empty, valid, kTestKey), SignatureCheck::kMismatch);
}

TEST_F(CheckSignature, ReleaseToolLineAndPlainOpensslVerify) {
    // The tool's line goes into the manifest as it is and is cut from there.
    QProcess tool;
    // The tool takes the key file first and the program second, and prints the finished manifest
    // line to its standard output.
    tool.start(QStringLiteral(R27_SIGN_TOOL), {QString::fromStdString(kKeyPem), path});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    UpdateManifestRecord record;
    record.text =
        ResponseBodyText(QByteArray("【版本号】1.1【/版本号】\r\n") + tool.readAllStandardOutput());
    FillManifestFields(record);
    EXPECT_EQ(check_signature(path, record.signature, kTestKey), SignatureCheck::kVerified);

    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty()) << "openssl is not installed";
    const QString raw = dir.filePath(QStringLiteral("signature.bin"));
    // execute() waits for openssl and returns a value other than 0 also when it cannot be started.
    // The signature is written as raw bytes, which is why it is encoded to Base64 below before the
    // check.
    ASSERT_EQ(QProcess::execute(openssl, {QStringLiteral("pkeyutl"), QStringLiteral("-sign"),
                                          QStringLiteral("-rawin"), QStringLiteral("-inkey"),
                                          QString::fromStdString(kKeyPem), QStringLiteral("-in"),
                                          path, QStringLiteral("-out"), raw}),
              0);
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(check_signature(path, QString::fromLatin1(file.readAll().toBase64()), kTestKey),
              SignatureCheck::kVerified);
}

// The digest is required in each case, and a valid signature does not make up for a wrong one.
// With a key the signature is required too; without a key it is ignored, even when it is
// malformed.
TEST_F(CheckSignature, NewProgramNeedsTheDigestAndWithAKeyTheSignature) {
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(kProgram, QCryptographicHash::Md5).toHex());
    const QString wrong_md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString valid = Sign(kKeyPem, kProgram);
    struct Case {
        const char* name;
        QString md5, signature, key;
        bool expected;
    };
    const Case cases[] = {
        {"no key: the digest alone", md5, QString(), QString(), true},
        {"no key: a bad signature is not looked at", md5, QStringLiteral("x"), QString(), true},
        {"no key: wrong digest", wrong_md5, valid, QString(), false},
        {"key: both match", md5, valid, kTestKey, true},
        {"key: wrong digest, valid signature", wrong_md5, valid, kTestKey, false},
        {"key: no signature", md5, QString(), kTestKey, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(new_program_verified(path, c.md5, c.signature, c.key), c.expected) << c.name;
    }
}

TEST(ReleaseTool, RefusesWhatItCannotSign) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("program"));
    // Opening the temporary object creates an empty file and closes it at the end of the
    // statement. The file exists, so the first row below can only be refused for its key.
    QFile(file).open(QIODevice::WriteOnly);
    // A key of another algorithm is refused, not used for some other kind of
    // signature the program would never accept.
    const QString ec_key = dir.filePath(QStringLiteral("ec.pem"));
    // Must succeed, or the first row would be refused for a missing key file and prove nothing
    // about the algorithm.
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                   QStringLiteral("-out"), ec_key}),
              0);
    // A key that does sign, so the rows using it are refused for the file argument alone.
    const QString key = QStringLiteral(R27_TEST_UPDATE_KEYS "/update_test_key.pem");
    const QStringList refused[] = {
        {ec_key, file},
        {file, file},                                    // not a key file
        {key, dir.filePath(QStringLiteral("missing"))},  // no such file
        {key, dir.path()},                               // a folder
        {key},                                           // no file named
    };
    for (const QStringList& arguments : refused) {
        QProcess tool;
        tool.start(QStringLiteral(R27_SIGN_TOOL), arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_NE(tool.exitCode(), 0) << arguments.join(QLatin1Char(' ')).toStdString();
        // The output is meant to go into a manifest as it is, so a refused run must print nothing
        // there.
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
