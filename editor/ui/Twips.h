#pragma once

// The windows are designed in twips; a twip is 1/15 pixel at 96 dpi.
constexpr int twips(int t)
{
    return t / 15;
}
