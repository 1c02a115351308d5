/*
 * Sends http, https and mailto addresses given to QDesktopServices to the Open slot while the
 * object lives; destruction restores the default handling.
 */
#include "tests/common/UrlRecorder.h"

#include <QDesktopServices>

namespace {

const char* const Schemes[] = {"http", "https", "mailto"};

} // namespace

UrlRecorder::UrlRecorder()
{
    for (const char* scheme : Schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

UrlRecorder::~UrlRecorder()
{
    for (const char* scheme : Schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}
