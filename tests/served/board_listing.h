// One listing, as the terminal makes it: the count, then every name.
#ifndef TALVOREN_BOARD_LISTING_H
#define TALVOREN_BOARD_LISTING_H

#include <qorutil.h>

#include <QByteArrayList>

#include <array>

inline QByteArrayList listing()
{
    QByteArrayList names;
    const int32_t count = ToskGetDevCount(nullptr);
    for (int32_t i = 0; i < count; ++i) {
        std::array<char, QOR_NAME_SIZE> name{};
        if (ToskGetDevName(i, name.data(), nullptr))
            names << QByteArray(name.data());
    }
    return names;
}

#endif
