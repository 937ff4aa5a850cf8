// Text between the program (8-bit texts, as drives and the form write them) and Qt.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace huzo::ui {

inline QString ToQString(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace huzo::ui
