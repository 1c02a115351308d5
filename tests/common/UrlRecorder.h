#pragma once

// Records the addresses that would have gone to the desktop (web and mail addresses), in place
// of opening them, for the lifetime of the object.

#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;

    QList<QUrl> opened;

public slots:
    void Open(const QUrl& Url) { opened.append(Url); }
};
