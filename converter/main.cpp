// Placeholder until the driver lands.
#include <cstdio>

#include "messages.hpp"

int main()
{
    dotweave::show_banner(stderr);
    return 0;
}
