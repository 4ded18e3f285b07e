#pragma once

// The style sheet and the script of the report page (html/report.css, html/report.js), put
// into the program when it is built.
extern const char* const htmlReportStyle;
extern const char* const htmlReportScript;
