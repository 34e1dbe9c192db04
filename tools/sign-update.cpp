// Signs program files for the self-update and makes the key pair for it.
//
//   sign-update generate KEYFILE                 new private key into KEYFILE (mode 0600),
//                                                prints the public key
//   sign-update public KEYFILE                   prints the public key of KEYFILE
//   sign-update sign --key-file KEYFILE FILE     writes FILE.sig
//   sign-update sign --key PRIVATEKEY FILE       the same with the key given as text
//
// Keys and signatures are Base64 text. The private key never belongs in the repository.

#include "platform/updatesignature.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Turns the command line into one of three actions on a signing key: create it, show its public
// half, or sign a file with it. main picks the action, and the value that action returns becomes
// the exit code: 0 for success, 1 through fail, 2 through usage. The key travels as Base64 text
// from generate's file through readKeyFile to the signing functions, where an empty result is
// taken as a bad key. Results go to standard output and messages to standard error, so a script
// can capture the former alone.
int fail(const QByteArray& text)
{
    std::fprintf(stderr, "sign-update: %s\n", text.constData());
    return 1;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: sign-update generate KEYFILE\n"
                 "       sign-update public KEYFILE\n"
                 "       sign-update sign (--key-file KEYFILE | --key PRIVATEKEY) FILE\n");
    return 2;
}

// Trimming drops the newline that generate puts after the key. The 1024 byte limit is ample for 32
// bytes in Base64, which take 44 characters, and keeps a large file named by mistake from being
// loaded. Only a failed open returns false; the content is judged later, when the key is used.
bool readKeyFile(const QString& path, QByteArray* key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *key = file.read(1024).trimmed();
    return true;
}

int generate(const QString& path)
{
    if (QFile::exists(path))
        return fail("refusing to overwrite " + QFile::encodeName(path));
    QByteArray seed(32, '\0');
    // fillRange counts 32-bit values, not bytes: 32 / 4 = 8 values fill the seed. system() draws
    // from the operating system's random source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), seed.size() / 4);
    const QByteArray privateKey = seed.toBase64();
    QFile file(path);
    // NewOnly makes the open itself fail if the file has appeared since the check above, so an
    // existing key is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail("cannot create " + QFile::encodeName(path) + ": " + file.errorString().toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Writes are buffered, so a full disk may show only at the flush. The expected count is 45: 44
    // characters and the newline.
    if (file.write(privateKey + '\n') != privateKey.size() + 1 || !file.flush())
        return fail("cannot write " + QFile::encodeName(path) + ": " + file.errorString().toUtf8());
    std::printf("%s\n", updatePublicKeyFor(privateKey).constData());
    return 0;
}

int printPublic(const QString& path)
{
    QByteArray privateKey;
    if (!readKeyFile(path, &privateKey))
        return fail("cannot read " + QFile::encodeName(path));
    const QByteArray publicKey = updatePublicKeyFor(privateKey);
    if (publicKey.isEmpty())
        return fail("not a private key: " + QFile::encodeName(path));
    std::printf("%s\n", publicKey.constData());
    return 0;
}

int sign(const QByteArray& privateKey, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot read " + QFile::encodeName(path) + ": " + file.errorString().toUtf8());
    const QByteArray content = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read file
    // could be signed.
    if (file.error() != QFileDevice::NoError)
        return fail("cannot read " + QFile::encodeName(path) + ": " + file.errorString().toUtf8());
    const QByteArray signature = signUpdate(content, privateKey);
    if (signature.isEmpty())
        return fail("the private key is not Base64 of 32 bytes");
    // Checks the signature against the public key derived from the same private key, before the
    // output is opened; on a mismatch an earlier .sig file stays untouched.
    if (verifyUpdateSignature(content, signature, QString::fromLatin1(updatePublicKeyFor(privateKey)))
        != UpdateSignatureCheck::Valid)
        return fail("the new signature does not verify");
    // The ending is added to the full name, so app.bin gives app.bin.sig. An earlier signature
    // there is replaced.
    QFile out(path + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signature + '\n') != signature.size() + 1
        || !out.flush())
        return fail("cannot write " + QFile::encodeName(out.fileName()) + ": " + out.errorString().toUtf8());
    std::printf("%s\n", QFile::encodeName(out.fileName()).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is left out, so sign with its option, key and file makes four entries.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    if (args.size() == 2 && args[0] == QLatin1String("generate"))
        return generate(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("public"))
        return printPublic(args[1]);
    if (args.size() == 4 && args[0] == QLatin1String("sign")) {
        QByteArray privateKey;
        if (args[1] == QLatin1String("--key"))
            privateKey = args[2].toLatin1();
        else if (args[1] == QLatin1String("--key-file")) {
            if (!readKeyFile(args[2], &privateKey))
                return fail("cannot read " + QFile::encodeName(args[2]));
        } else
            return usage();
        return sign(privateKey, args[3]);
    }
    return usage();
}
