#pragma once

// Bob Jenkins' lookup2 hash (1996) of length bytes of key, seeded with initval.
unsigned int hash(const unsigned char* key, unsigned int length, unsigned int initval);

// The same hash of the bytes passed through toupper, so that keys differing only in the
// case of their letters hash alike.
unsigned int hash_no_case(const unsigned char* key, unsigned int length, unsigned int initval);
