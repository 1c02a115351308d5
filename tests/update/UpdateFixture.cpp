#include "tests/update/UpdateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

const QByteArray OldProgram = "#!/bin/sh\nexit 0\n";

} // namespace

const TestPki& UpdateFixture::pki()
{
    static const TestPki instance;
    return instance;
}

const SigningKey& UpdateFixture::makerKey()
{
    static const SigningKey instance;
    return instance;
}

void UpdateFixture::SetUp()
{
    ASSERT_TRUE(pki().ok());
    ASSERT_TRUE(makerKey().ok());
    ASSERT_TRUE(m_work.isValid());
    ASSERT_TRUE(QDir().mkpath(serverRoot()));
    ASSERT_TRUE(QDir().mkpath(outsideFolder()));
    const QMap<QString, QByteArray> files = installedFiles();
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        ASSERT_TRUE(writeFile(programFolder() + u'/' + file.key(), file.value(), file.key() == u"QMTVPRO_MB"));
}

QString UpdateFixture::filesUrlPath(const QString& version, const QString& name) const
{
    return QLatin1String(kInfoFolder) + u'/' + version + u'/' + name;
}

bool UpdateFixture::startServer(const UpdateServerOptions& options)
{
    return m_server.start(serverRoot(), pki(), options);
}

void UpdateFixture::configure(TWebUpdateComponent& component) const
{
    const UpdateServerOptions account;
    component.SetURL(infoUrl());
    component.SetUserID(account.user);
    component.SetPassword(account.password);
    component.SetCaCertificates(pki().authority());
    component.SetPublicKey(makerKey().publicKeyPem());
    component.SetProgramFolder(programFolder());
    component.SetRestartProgram(programFolder() + QStringLiteral("/QMTVPRO_MB"), 0);
}

QList<UpdateFileSpec> UpdateFixture::newVersionFiles(const QString& marker)
{
    const QByteArray program = "#!/bin/sh\necho \"2.0.7.0 $(pwd)\" > '" + marker.toUtf8() + "'\n";
    return {{QStringLiteral("QMTVPRO_MB"), program, true},
            {QStringLiteral("TVPRO_MB.chm"), QByteArray(3000, 'h'), false},
            {QStringLiteral("plugins/extra.dat"), "a new file in a new folder", false}};
}

bool UpdateFixture::publishNewVersion(const QString& version)
{
    return publishUpdate(makerKey(), serverRoot(), version, QStringLiteral("Faster reads.\nFewer time-outs."),
                         newVersionFiles(restartMarker()));
}

QMap<QString, QByteArray> UpdateFixture::installedFiles()
{
    return {{QStringLiteral("QMTVPRO_MB"), OldProgram},
            {QStringLiteral("TVPRO_MB.chm"), "old help"},
            {QStringLiteral("data/readme.txt"), "kept as it is"}};
}

bool UpdateFixture::waitForRestart(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (QFileInfo(restartMarker()).size() > 0)
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return false;
}
