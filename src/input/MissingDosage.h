#pragma once

// The missing-dosage code: every marker source hands out this value for a person without a
// dosage at a marker, and the dosage file writes it as -9. Compare with it exactly; as a
// float it is the same number.
constexpr double missingDosage = -9.0;
