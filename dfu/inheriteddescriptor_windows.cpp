#include "inheriteddescriptor.h"

// On Windows the sleep lock is a power request that ends with the program:
// nothing is handed to the tool.
void InheritedDescriptor::set(int) {}
void InheritedDescriptor::clear() {}
void InheritedDescriptor::whileKept(const std::function<void(int)> &start)
{
    start(-1);
}
