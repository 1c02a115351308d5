#pragma once

// The ground of the update tests: an installed program in a temporary folder, an update server
// on loopback that trusts only a throwaway authority, and the maker's key made for this run.

#include "platform/update/WebUpdate.h"
#include "tests/update/UpdatePeers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class UpdateFixture : public ::testing::Test
{
public:
    static const TestPki& Pki();
    static const SigningKey& MakerKey();

    void SetUp() override;

    QString ServerRoot() const { return m_work.filePath(QStringLiteral("server")); }
    QString ProgramFolder() const { return m_work.filePath(QStringLiteral("program")); }
    QString OutsideFolder() const { return m_work.filePath(QStringLiteral("outside")); }
    // Written by the new version of the program when it is started after an update.
    QString RestartMarker() const { return m_work.filePath(QStringLiteral("restarted.txt")); }
    QString InfoUrl() const { return m_server.Url(QLatin1String(kInfoPath)); }
    QString FilesUrlPath(const QString& version, const QString& name) const;

    bool StartServer(const UpdateServerOptions& options = {});
    // Points the component at the server, the maker's key, the authority and the program folder;
    // the restart starts the program at once.
    void Configure(TWebUpdateComponent& component) const;

    // The update that most tests publish, version 2.0.7.0: a new program, a changed help file and
    // a new file in a new folder.
    static QList<UpdateFileSpec> NewVersionFiles(const QString& marker);
    bool PublishNewVersion(const QString& version = QStringLiteral("2.0.7.0"));
    // The files of the program as installed before any update.
    static QMap<QString, QByteArray> InstalledFiles();
    // Waits (processing events) until the updated program has written its marker.
    bool WaitForRestart(int timeoutMs = 10000) const;

    QTemporaryDir m_work;
    UpdateServer m_server;
};
