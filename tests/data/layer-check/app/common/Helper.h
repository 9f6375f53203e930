/*
 * Declares an empty struct and includes no other header.
 */
#pragma once

struct Helper
{
};
