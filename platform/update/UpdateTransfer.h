#pragma once

// One download of the update component: an HTTPS GET with the certificate checked against the
// trusted authorities, the update account sent as HTTP basic authentication to the update
// server only, an optional HTTP proxy, and a receive time-out. It processes the application's
// events while it waits, so the window stays alive and Abort can come from a click.

#include <QDeadlineTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

struct TTransferSettings
{
    QString UserID;
    QString Password;
    // Basic authentication is answered only for addresses of this scheme, host and port.
    QUrl CredentialOrigin;
    QNetworkProxy Proxy{QNetworkProxy::NoProxy};
    // The authorities a server certificate must lead to; empty: the system's.
    QList<QSslCertificate> CaCertificates;
    // Milliseconds without any data after which a transfer is given up.
    qint32 ReceiveTimeOut = 20000;
    QByteArray Agent;
};

enum TTransferOutcome : quint8
{
    toDone,      // the whole body has arrived
    toCancelled, // Abort was called
    toRefused,   // the sink refused the data
    toFailed,    // StatusCode tells which failure
};

struct TTransferResult
{
    TTransferOutcome Outcome = toFailed;
    qint32 StatusCode = 0; // the update component's status for a failure (1, 2 or 255)
    qint32 ErrCode = 0;    // the HTTP status when there was one, else Qt's network error number
    QString Text;
    // How long an event loop nested in Get's (a modal box) kept Get from returning after the
    // reply had ended: time the server did not take.
    qint64 HeldAfterEndMs = 0;
};

class TUpdateTransfer : public QObject
{
    Q_OBJECT

public:
    explicit TUpdateTransfer(const TTransferSettings& Settings, QObject* Owner = nullptr);
    ~TUpdateTransfer() override;

    // Receives Url, handing every piece of the body to Sink as it arrives; a Sink that returns
    // false ends the transfer (toRefused). Only https addresses are fetched. A transfer still
    // going at Deadline is given up, however steadily its data trickles in; one that had ended by
    // then never is, however late Get returns. The body of an answer that is not a success is
    // never handed on; past a few KiB the transfer is ended.
    TTransferResult Get(const QUrl& Url, const std::function<bool(const QByteArray&)>& Sink,
                        QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Ends a running Get at once (toCancelled). Without one it does nothing.
    void Abort();

private:
    void AnswerAuthentication(QNetworkReply* Reply, class QAuthenticator* Authenticator);
    void TakeBody(QNetworkReply* Reply, const std::function<bool(const QByteArray&)>& Sink);
    TTransferResult Outcome(QNetworkReply* Reply, const std::function<bool(const QByteArray&)>& Sink) const;
    TTransferResult Failure(QNetworkReply* Reply) const;

    TTransferSettings m_Settings;
    QNetworkAccessManager* m_Manager;
    QPointer<QNetworkReply> m_Reply;
    bool m_Aborted = false;
    bool m_Refused = false;
    bool m_TimedOut = false;
    qint64 m_ErrorBodySize = 0;
    bool m_ErrorBodyCut = false;
    bool m_CredentialsGiven = false;
    QString m_SslErrors;
};
