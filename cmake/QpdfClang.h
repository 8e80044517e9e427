// Included before every unit that sees qpdf, in clang builds only.
//
// qpdf 11.3's JSON.hh keeps a vector of its own class JSON inside a nested class whose destructor is defaulted
// while JSON is still incomplete. In C++20 the vector's destructor is constexpr, and clang instantiates it right
// there and fails. Declaring its specialisation first stops that instantiation; no unit of this project destroys
// such a vector itself, so the specialisation is never needed in our code (libqpdf has its own).
#pragma once

#include <vector>

class JSON;

// Clang remarks on this declaration's spelling, its missing noexcept and its missing body. None of that matters for
// a declaration that only stops an instantiation, and a build with warnings as errors must not fail on it.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdtor-name"
#pragma clang diagnostic ignored "-Wimplicit-exception-spec-mismatch"
#pragma clang diagnostic ignored "-Wundefined-inline"
template <>
constexpr std::vector<JSON>::~vector();
#pragma clang diagnostic pop
