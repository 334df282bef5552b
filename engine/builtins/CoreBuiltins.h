// The language's own built-ins: conversion, string, time, encoding and
// regular-expression functions.
//
// RegisterCoreBuiltins() fills their factory rows; it is called once at
// start-up before any script is compiled. The pseudo-random generator behind
// Rand is per thread: each line's run thread seeds its own at the start of
// every script run and nothing else touches it.
#pragma once
#include <cstdint>

namespace vz {

// Registers every built-in below (calls each topic's Register...Builtins).
void RegisterCoreBuiltins();

void RegisterConversionBuiltins();
void RegisterStringBuiltins();
void RegisterTimeBuiltins();
void RegisterEncodingBuiltins();
void RegisterRegexBuiltins();

// Seeds the calling thread's generator (the interpreter passes TickMs()).
void SeedRand(uint32_t seed);
// The next number 0 to 32767 of the calling thread's generator.
int32_t NextRand();

}  // namespace vz
