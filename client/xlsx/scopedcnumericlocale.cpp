#include "scopedcnumericlocale.h"

#ifdef Q_OS_WIN
#include <clocale>
#endif

namespace QXlsx {

#ifdef Q_OS_WIN

// The C runtime keeps one locale per process unless a thread asks for its
// own; the thread's own one is then set and put back.
ScopedCNumericLocale::ScopedCNumericLocale()
    : m_previousMode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
{
    const char* current = setlocale(LC_NUMERIC, nullptr);
    m_previousLocale = current ? current : "C";
    setlocale(LC_NUMERIC, "C");
}

ScopedCNumericLocale::~ScopedCNumericLocale()
{
    setlocale(LC_NUMERIC, m_previousLocale.c_str());
    _configthreadlocale(m_previousMode);
}

#else

// A copy of the process locale with the C number format, used by this
// thread only.
ScopedCNumericLocale::ScopedCNumericLocale()
{
    const locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0))
        return;
    m_locale = newlocale(LC_NUMERIC_MASK, "C", base);
    if (m_locale == static_cast<locale_t>(0)) {
        freelocale(base);
        return;
    }
    m_previous = uselocale(m_locale);
}

ScopedCNumericLocale::~ScopedCNumericLocale()
{
    if (m_locale == static_cast<locale_t>(0))
        return;
    uselocale(m_previous);
    freelocale(m_locale);
}

#endif

} // namespace QXlsx
