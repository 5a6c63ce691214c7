// Placeholder until the program flow lands.
#include <cstdio>

int main()
{
    std::puts("Programm INLAYER  -  Version 1.6 vom 11.09.90");
    return 0;
}
