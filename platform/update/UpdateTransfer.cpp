#include "platform/update/UpdateTransfer.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr qint32 StatusAccess = 1;
constexpr qint32 StatusNotFound = 2;
constexpr qint32 StatusOther = 255;
// The body of an error answer is never used; this much of it is read before the transfer ends.
constexpr qint64 MaxErrorBodySize = 4096;

bool SameOrigin(const QUrl& A, const QUrl& B)
{
    return A.scheme() == B.scheme() && A.host() == B.host() && A.port(443) == B.port(443);
}

qint32 StatusOfError(QNetworkReply::NetworkError Error)
{
    if (Error == QNetworkReply::NoError) // an answer that is neither a failure nor the file
        return StatusOther;
    // Connection, TLS and proxy failures, refused accounts: the server could not be used.
    if (Error < QNetworkReply::ContentAccessDenied || Error == QNetworkReply::ContentAccessDenied ||
        Error == QNetworkReply::AuthenticationRequiredError)
        return StatusAccess;
    if (Error == QNetworkReply::ContentNotFoundError || Error == QNetworkReply::ContentGoneError)
        return StatusNotFound;
    return StatusOther;
}

// The same statuses from the HTTP status alone, for an error answer ended before Qt judged it.
qint32 StatusOfHttp(qint32 HttpStatus)
{
    if (HttpStatus == 401 || HttpStatus == 403 || HttpStatus == 407)
        return StatusAccess;
    if (HttpStatus == 404 || HttpStatus == 410)
        return StatusNotFound;
    return StatusOther;
}

bool IsSuccess(QNetworkReply* Reply)
{
    const qint32 status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

QSslConfiguration TlsConfiguration(const QList<QSslCertificate>& CaCertificates)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (!CaCertificates.isEmpty())
        configuration.setCaCertificates(CaCertificates);
    return configuration;
}

} // namespace

TUpdateTransfer::TUpdateTransfer(const TTransferSettings& Settings, QObject* Owner)
    : QObject(Owner), m_Settings(Settings), m_Manager(new QNetworkAccessManager(this))
{
    m_Manager->setProxy(m_Settings.Proxy);
    m_Manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_Manager, &QNetworkAccessManager::authenticationRequired, this, &TUpdateTransfer::AnswerAuthentication);
}

TUpdateTransfer::~TUpdateTransfer()
{
    Abort();
}

TTransferResult TUpdateTransfer::Get(const QUrl& Url, const std::function<bool(const QByteArray&)>& Sink,
                                     QDeadlineTimer Deadline)
{
    if (Url.scheme() != u"https" || Url.host().isEmpty())
        return {toFailed, StatusAccess, 0, QStringLiteral("not a secure address: ") + Url.toString()};
    if (Deadline.hasExpired())
        return {toFailed, StatusAccess, 0, QStringLiteral("no time left for ") + Url.toString()};

    QNetworkRequest request(Url);
    request.setSslConfiguration(TlsConfiguration(m_Settings.CaCertificates));
    request.setTransferTimeout(m_Settings.ReceiveTimeOut);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!m_Settings.Agent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_Settings.Agent);

    m_Aborted = false;
    m_Refused = false;
    m_TimedOut = false;
    m_ErrorBodySize = 0;
    m_ErrorBodyCut = false;
    m_CredentialsGiven = false;
    m_SslErrors.clear();
    QNetworkReply* reply = m_Manager->get(request);
    m_Reply = reply;
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& Errors) {
        for (const QSslError& error : Errors)
            m_SslErrors += (m_SslErrors.isEmpty() ? QString() : QStringLiteral("; ")) + error.errorString();
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply, &Sink] { TakeBody(reply, Sink); });
    QTimer outOfTime;
    outOfTime.setSingleShot(true);
    connect(&outOfTime, &QTimer::timeout, reply, [this, reply] {
        // An event loop nested in ours (a modal box opened meanwhile) keeps ours from returning
        // when the reply ends, so the deadline may pass after the answer is whole: the reply
        // tells what became of it.
        if (reply->isFinished())
            return;
        m_TimedOut = true;
        reply->abort();
    });
    if (!Deadline.isForever())
        outOfTime.start(std::chrono::milliseconds(std::max<qint64>(Deadline.remainingTime(), 0)));
    QElapsedTimer sinceEnd;
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, [&sinceEnd, &loop] {
        sinceEnd.start();
        loop.quit();
    });
    if (!reply->isFinished())
        loop.exec();
    outOfTime.stop();

    TTransferResult result = Outcome(reply, Sink);
    result.HeldAfterEndMs = sinceEnd.isValid() ? sinceEnd.elapsed() : 0;
    m_Reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    return result;
}

void TUpdateTransfer::TakeBody(QNetworkReply* Reply, const std::function<bool(const QByteArray&)>& Sink)
{
    if (!IsSuccess(Reply)) {
        // The body of an error answer is not the file: it is dropped, and a long one is not waited
        // for. (Qt keeps the bodies of 401 and 407 answers to itself until they end; the time-outs
        // bound those.)
        m_ErrorBodySize += Reply->readAll().size();
        if (m_ErrorBodySize > MaxErrorBodySize && !m_ErrorBodyCut) {
            m_ErrorBodyCut = true;
            Reply->abort();
        }
        return;
    }
    if (!m_Refused && !Sink(Reply->readAll())) {
        m_Refused = true;
        Reply->abort();
    }
}

TTransferResult TUpdateTransfer::Outcome(QNetworkReply* Reply, const std::function<bool(const QByteArray&)>& Sink) const
{
    if (m_Aborted)
        return {toCancelled, 0, 0, QStringLiteral("cancelled")};
    if (m_TimedOut)
        return {toFailed, StatusAccess, 0, QStringLiteral("no whole answer in the time allowed")};
    if (m_Refused)
        return {toRefused, 0, 0, QStringLiteral("the data was refused")};
    if (m_ErrorBodyCut) {
        const qint32 http = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return {toFailed, StatusOfHttp(http), http,
                QStringLiteral("the server answered %1 %2")
                    .arg(http)
                    .arg(Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())};
    }
    if (Reply->error() != QNetworkReply::NoError || !IsSuccess(Reply))
        return Failure(Reply);
    if (Sink(Reply->readAll()))
        return {toDone, 0, 0, QString()};
    return {toRefused, 0, 0, QStringLiteral("the data was refused")};
}

void TUpdateTransfer::Abort()
{
    if (m_Reply && m_Reply->isRunning()) {
        m_Aborted = true;
        m_Reply->abort();
    }
}

void TUpdateTransfer::AnswerAuthentication(QNetworkReply* Reply, QAuthenticator* Authenticator)
{
    // The account goes to the update server only, and only once per request: asked again, the
    // server has refused it, and leaving the question unanswered ends the request with 401.
    if (m_CredentialsGiven || !SameOrigin(Reply->url(), m_Settings.CredentialOrigin))
        return;
    m_CredentialsGiven = true;
    Authenticator->setUser(m_Settings.UserID);
    Authenticator->setPassword(m_Settings.Password);
}

TTransferResult TUpdateTransfer::Failure(QNetworkReply* Reply) const
{
    const QVariant http = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = Reply->error();
    TTransferResult result{toFailed, StatusOfError(error), http.isValid() ? http.toInt() : qint32(error),
                           Reply->errorString()};
    // Without our Abort, a cancelled request is one that Qt gave up after the receive time-out.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        result.StatusCode = StatusAccess;
        result.Text = QStringLiteral("nothing received for %1 ms").arg(m_Settings.ReceiveTimeOut);
    }
    if (!m_SslErrors.isEmpty())
        result.Text += QStringLiteral(" (") + m_SslErrors + QLatin1Char(')');
    return result;
}
