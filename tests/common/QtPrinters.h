/*
 * Each overload writes one Qt type as text that GoogleTest shows when an assertion on that type
 * fails: strings quoted, rectangles and sizes with their dimensions.
 */
#pragma once

// Readable GoogleTest output for Qt values; included into every test source by the build.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Hex pairs split by spaces: the bytes of "ab" print as bytes[61 62].
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << "bytes[" << bytes.toHex(' ').toStdString() << ']';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[';
    // Only the first item goes without a leading comma.
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << ']';
}

inline void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ')';
}

inline void PrintTo(const QSize& size, std::ostream* os)
{
    *os << "QSize(" << size.width() << " x " << size.height() << ')';
}

inline void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << "QPoint(" << point.x() << ", " << point.y() << ')';
}
