#pragma once
// Resources compiled into the executable, looked up by number and type.

#include <QByteArray>
#include <QIcon>

namespace framework {

/// Resource types as the program names them.
enum ResourceType : int {
    kResourceIcon = 3,
    kResourceRcData = 10,
};

/// The bytes of a resource; empty when there is none of that number and type.
QByteArray LoadResourceBytes(int number, int type);

/// An icon resource; a null icon when missing.
QIcon LoadIcon(int number);

}  // namespace framework
