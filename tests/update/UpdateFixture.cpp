/*
 * Builds the setting each update test starts from. SetUp first checks the shared authority and
 * signing key, then writes the installed program files into this fixture's temporary folder, with
 * only the main program executable. Pki and MakerKey are function-local statics, made on first use
 * and then shared by every test in the process, while the work folder and the server belong to
 * each test. A test then starts the server over ServerRoot, publishes a version signed with
 * MakerKey, points a component at both with Configure, and waits for the new program's marker.
 */
#include "tests/update/UpdateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

const QByteArray OldProgram = "#!/bin/sh\nexit 0\n";

} // namespace

const TestPki& UpdateFixture::Pki()
{
    static const TestPki instance;
    return instance;
}

const SigningKey& UpdateFixture::MakerKey()
{
    static const SigningKey instance;
    return instance;
}

void UpdateFixture::SetUp()
{
    ASSERT_TRUE(Pki().Ok());
    ASSERT_TRUE(MakerKey().Ok());
    ASSERT_TRUE(m_work.isValid());
    ASSERT_TRUE(QDir().mkpath(ServerRoot()));
    ASSERT_TRUE(QDir().mkpath(OutsideFolder()));
    const QMap<QString, QByteArray> files = InstalledFiles();
    // The main program is the only file written executable, since Configure names it as the
    // program to restart.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        ASSERT_TRUE(WriteFile(ProgramFolder() + u'/' + file.key(), file.value(), file.key() == u"QMTVPRO_MB"));
}

QString UpdateFixture::FilesUrlPath(const QString& version, const QString& name) const
{
    return QLatin1String(kInfoFolder) + u'/' + version + u'/' + name;
}

bool UpdateFixture::StartServer(const UpdateServerOptions& options)
{
    return m_server.Start(ServerRoot(), Pki(), options);
}

void UpdateFixture::Configure(TWebUpdateComponent& component) const
{
    // A default-built options value holds the login that StartServer passes to the server when it
    // is given no options, so the two agree.
    const UpdateServerOptions account;
    component.SetURL(InfoUrl());
    component.SetUserID(account.user);
    component.SetPassword(account.password);
    component.SetCaCertificates(Pki().Authority());
    component.SetPublicKey(MakerKey().PublicKeyPem());
    component.SetProgramFolder(ProgramFolder());
    component.SetRestartProgram(ProgramFolder() + QStringLiteral("/QMTVPRO_MB"), 0);
}

QList<UpdateFileSpec> UpdateFixture::NewVersionFiles(const QString& marker)
{
    const QByteArray program = "#!/bin/sh\necho \"2.0.7.0 $(pwd)\" > '" + marker.toUtf8() + "'\n";
    return {{QStringLiteral("QMTVPRO_MB"), program, true},
            {QStringLiteral("TVPRO_MB.chm"), QByteArray(3000, 'h'), false},
            {QStringLiteral("plugins/extra.dat"), "a new file in a new folder", false}};
}

bool UpdateFixture::PublishNewVersion(const QString& version)
{
    return PublishUpdate(MakerKey(), ServerRoot(), version, QStringLiteral("Faster reads.\nFewer time-outs."),
                         NewVersionFiles(RestartMarker()));
}

QMap<QString, QByteArray> UpdateFixture::InstalledFiles()
{
    return {{QStringLiteral("QMTVPRO_MB"), OldProgram},
            {QStringLiteral("TVPRO_MB.chm"), "old help"},
            {QStringLiteral("data/readme.txt"), "kept as it is"}};
}

bool UpdateFixture::WaitForRestart(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Size rather than existence is checked because the shell's redirection creates the file
        // before echo writes to it, so an empty marker is not yet a finished restart.
        if (QFileInfo(RestartMarker()).size() > 0)
            return true;
        // Events are processed so that work the component queued on this thread can go on during
        // the wait.
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return false;
}
