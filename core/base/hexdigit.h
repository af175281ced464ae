#pragma once
// The value of one hex digit, shared by the settings reader and the simulators, which link
// no Qt: a header of plain C++.

// 0-15 for a hex digit of either case, -1 for any other character.
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
