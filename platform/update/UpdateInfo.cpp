/*
 * Checks and reads the signed update information file. VerifyUpdateSignature loads the PEM key
 * through an OpenSSL memory buffer, accepts only an Ed25519 key with a 64-byte signature, verifies
 * the document's bytes in one call and clears OpenSSL's error queue. ParseUpdateInfo, meant for a
 * document already verified, checks "format", "infoFile", "version" and "whatsNew". It then reads
 * each entry of "files" through ReadFileEntry, which relies on FileNameFault, SizeFromJson and
 * IsSha256Hex, and lets NamesCollide refuse clashing names. Info is assigned only after every
 * check passes, so a failure leaves the caller's Info untouched.
 */
#include "platform/update/UpdateInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cmath>
#include <memory>

namespace {

// Any other signature length is refused before the key is even read.
constexpr qint64 Ed25519SignatureSize = 64;
// The only "format" accepted; a missing or non-integer value reads as -1 and fails.
constexpr qint32 InfoFormat = 1;
// Sizes beyond this are not exact in a JSON number.
constexpr double LargestExactSize = 9007199254740992.0;
// How the folders begin in which updates are staged (UpdateInstaller.h); every start takes what
// begins so in the program's folder for an update's bookkeeping.
const QLatin1String UpdateStagingPrefix(".update-");

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct BioFree
{
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
struct KeyFree
{
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
struct DigestFree
{
    void operator()(EVP_MD_CTX* Context) const { EVP_MD_CTX_free(Context); }
};

// Null when the buffer cannot be made or the PEM holds no public key block; the buffer is freed
// either way.
std::unique_ptr<EVP_PKEY, KeyFree> ReadPublicKey(const QByteArray& Pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(Pem.constData(), static_cast<int>(Pem.size())));
    if (!bio)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestVerify; only
// a result of 1 counts, so error results read as invalid.
bool VerifyWithKey(const QByteArray& Document, const QByteArray& Signature, EVP_PKEY* Key)
{
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, Key) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(Signature.constData()),
                            static_cast<size_t>(Signature.size()),
                            reinterpret_cast<const unsigned char*>(Document.constData()),
                            static_cast<size_t>(Document.size())) == 1;
}

bool IsSha256Hex(const QString& Hex)
{
    // Exactly 64 hex digits, either case, which fromHex later turns into 32 bytes.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return pattern.match(Hex).hasMatch();
}

// File's fields are written before the checks, so on failure it is partly filled. A value that is
// not an object reads as an empty object, and its empty name then fails first.
bool ReadFileEntry(const QJsonValue& Value, TUpdateFile& File, QString& Error)
{
    const QJsonObject entry = Value.toObject();
    const QJsonValue size = entry.value(QStringLiteral("size"));
    const QString hex = entry.value(QStringLiteral("sha256")).toString();
    File.Name = entry.value(QStringLiteral("name")).toString();
    File.Url = entry.value(QStringLiteral("url")).toString();
    const QString fault = FileNameFault(File.Name);
    if (!fault.isEmpty()) {
        Error = QStringLiteral("the file name \"%1\" %2").arg(File.Name, fault);
        return false;
    }
    // A missing "size" is an undefined value, which SizeFromJson refuses.
    if (File.Url.isEmpty() || !SizeFromJson(size, File.Size) || !IsSha256Hex(hex)) {
        Error = QStringLiteral("the entry of \"%1\" lacks a valid address, size or SHA-256").arg(File.Name);
        return false;
    }
    File.Sha256 = QByteArray::fromHex(hex.toLatin1());
    // Missing or non-boolean means not executable.
    File.Executable = entry.value(QStringLiteral("executable")).toBool(false);
    return true;
}

// Two files on one place, or a file where another one needs a folder.
bool NamesCollide(const QList<TUpdateFile>& Files, QString& Error)
{
    // A duplicate name makes the set smaller than the list.
    QSet<QString> names;
    for (const TUpdateFile& file : Files)
        names.insert(file.Name);
    if (names.size() != Files.size()) {
        Error = QStringLiteral("a file name is listed twice");
        return true;
    }
    for (const TUpdateFile& file : Files) {
        // Each prefix up to a slash is tried: for "x/y/z", "x" and then "x/y"; with "a" and "a/b"
        // both listed, "a" is found.
        for (qsizetype slash = file.Name.indexOf(u'/'); slash >= 0; slash = file.Name.indexOf(u'/', slash + 1)) {
            if (names.contains(file.Name.left(slash))) {
                Error = QStringLiteral("\"%1\" is both a file and a folder").arg(file.Name.left(slash));
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool VerifyUpdateSignature(const QByteArray& Document, const QByteArray& Signature, const QByteArray& PublicKeyPem)
{
    bool valid = false;
    if (Signature.size() == Ed25519SignatureSize && !PublicKeyPem.isEmpty()) {
        const auto key = ReadPublicKey(PublicKeyPem);
        // The key type check keeps other key kinds, such as RSA, from passing even when their
        // signature would verify.
        valid = key && EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519 && VerifyWithKey(Document, Signature, key.get());
    }
    // Leave nothing behind for the TLS code that shares the library's error queue.
    ERR_clear_error();
    return valid;
}

bool ParseUpdateInfo(const QByteArray& Document, const QString& InfoFileName, TUpdateInfo& Info, QString& Error)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(Document, &parseError);
    if (!json.isObject()) {
        Error = QStringLiteral("the information file is not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonObject root = json.object();
    if (root.value(QStringLiteral("format")).toInt(-1) != InfoFormat) {
        Error = QStringLiteral("unknown format of the information file");
        return false;
    }
    if (root.value(QStringLiteral("infoFile")).toString() != InfoFileName) {
        Error = QStringLiteral("the information file is meant for \"%1\", not \"%2\"")
                    .arg(root.value(QStringLiteral("infoFile")).toString(), InfoFileName);
        return false;
    }
    const QString versionText = root.value(QStringLiteral("version")).toString();
    // Built locally and copied into Info only at the end.
    TUpdateInfo info;
    info.Version = UpdateVersion(versionText);
    if (info.Version.isNull()) {
        Error = QStringLiteral("the version \"%1\" is not a version number").arg(versionText);
        return false;
    }
    const QJsonValue whatsNew = root.value(QStringLiteral("whatsNew"));
    const QJsonValue files = root.value(QStringLiteral("files"));
    if (!whatsNew.isString() || !files.isArray()) {
        Error = QStringLiteral("the information file lacks its text or its list of files");
        return false;
    }
    info.WhatsNew = whatsNew.toString();
    for (const QJsonValue& value : files.toArray()) {
        TUpdateFile file;
        // The first bad entry ends the parse with that entry's message in Error.
        if (!ReadFileEntry(value, file, Error))
            return false;
        info.Files.append(file);
    }
    if (NamesCollide(info.Files, Error))
        return false;
    Info = info;
    return true;
}

QString FileNameFault(const QString& Name)
{
    // The order of the checks decides which fault is reported for a name with several.
    if (Name.isEmpty())
        return QStringLiteral("is empty");
    if (Name.startsWith(u'/'))
        return QStringLiteral("leads outside the program's folder");
    if (Name.contains(u'\\'))
        return QStringLiteral("holds a backslash");
    for (const QChar character : Name) {
        // Other_Control covers C0, DEL and C1.
        if (character.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character");
    }
    // Catches a lone surrogate, which the checks above let through.
    if (!Name.isValidUtf16())
        return QStringLiteral("holds half of a surrogate pair");
    // Splitting on "/" turns "a//b" or a trailing "/" into an empty part; "a/../b" fails on its
    // ".." part.
    for (const QString& part : Name.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return QStringLiteral("leads outside the program's folder");
    }
    // A file of the update put there would be cleared away at the next start.
    if (Name.startsWith(UpdateStagingPrefix))
        return QStringLiteral("begins with \"%1\", which the console keeps for its own update folders")
            .arg(UpdateStagingPrefix);
    return QString();
}

// True exactly when FileNameFault finds nothing.
bool IsConfinedFileName(const QString& Name)
{
    return FileNameFault(Name).isEmpty();
}

QVersionNumber UpdateVersion(const QString& Text)
{
    // QVersionNumber alone would take blanks, signs and digits of other scripts, and the digits'
    // count is bounded so that the publishing script never has to turn a huge number into an int.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,10}(\\.[0-9]{1,10})*")));
    if (!pattern.match(Text).hasMatch())
        return QVersionNumber();
    qsizetype suffix = 0;
    // For "1.3000000000", the second part exceeds 2147483647, parsing stops before it, suffix is
    // less than the text's length, and the result is null.
    const QVersionNumber version = QVersionNumber::fromString(Text, &suffix);
    return suffix == Text.size() ? version : QVersionNumber(); // a part beyond its range ends it early
}

bool SizeFromJson(const QJsonValue& Value, qint64& Size)
{
    // Strings, booleans and missing values fail the isDouble test below whatever this default is.
    const double size = Value.toDouble(-1);
    // 1.5 fails the floor test, -1 the lower bound, and 2^53 passes.
    if (!Value.isDouble() || !(size >= 0 && size <= LargestExactSize && size == std::floor(size)))
        return false; // also NaN, which no comparison lets through
    // Exact, since the value is a whole number no larger than 2^53.
    Size = static_cast<qint64>(size);
    return true;
}
