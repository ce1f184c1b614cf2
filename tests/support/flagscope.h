#pragma once

// Sets a program-wide flag for one scope and gives it back its value at the end.
struct FlagScope
{
    FlagScope(bool &flag, bool on) : flag(flag), before(flag) { flag = on; }
    ~FlagScope() { flag = before; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;
    bool &flag;
    bool before;
};
