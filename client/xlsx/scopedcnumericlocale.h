#pragma once

#include <QtGlobal>

#include <string>

#ifndef Q_OS_WIN
#include <locale.h>
#endif

namespace QXlsx {

// Makes the calling thread format numbers the C way ("59.94") while it
// lives. libxlsxwriter prints every number of the file with the C library's
// printf, which follows the locale: under one with a decimal comma it would
// write "59,94" and the file would be damaged.
class ScopedCNumericLocale
{
public:
    ScopedCNumericLocale();
    ~ScopedCNumericLocale();

private:
    Q_DISABLE_COPY(ScopedCNumericLocale)

#ifdef Q_OS_WIN
    int m_previousMode = 0;
    std::string m_previousLocale;
#else
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
#endif
};

} // namespace QXlsx
