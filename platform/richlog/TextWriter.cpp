/*
 * Buffers items as plain text, one line per paragraph ending in a newline, and writes the buffer
 * as UTF-8 at about TextSlice characters and at Finish. After a failed write, every later call
 * returns false.
 */
#include "platform/richlog/TextWriter.h"

namespace {

// Text goes out in slices of about this many characters.
constexpr qsizetype TextSlice = 1 << 20;

} // namespace

bool TextItemWriter::Write(const RichLogItem&, QStringView Text, bool ParaStart)
{
    if (!m_ok)
        return false;
    if (ParaStart && m_lineOpen)
        m_text += u'\n';
    m_text += Text;
    m_lineOpen = true;
    return m_text.size() < TextSlice || WriteOut();
}

bool TextItemWriter::Finish()
{
    if (!m_ok)
        return false;
    if (m_lineOpen)
        m_text += u'\n';
    m_lineOpen = false;
    return WriteOut();
}

bool TextItemWriter::WriteOut()
{
    const QByteArray utf8 = m_text.toUtf8();
    m_text.clear();
    m_ok = m_device.write(utf8) == utf8.size();
    return m_ok;
}
