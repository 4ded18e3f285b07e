#pragma once

// The answers to --help, -h and --version, which the program gives before anything else and
// instead of a run.

// "tarnwick" and the version (TARNWICK_VERSION, from CMakeLists.txt): the answer to --version,
// the start of the banner and the analysis_software of the GWAS-SSF metadata.
extern const char* const versionLine;

// The usage text, lines of at most 80 characters, each with its line break: synopsis, the
// input files, every option with its default (those of the start-up listing and the others),
// the single letters, the rule of switches, an example and where to read more.
extern const char* const usageText;

enum class HelpRequest
{
   None,
   Help,    // --help or -h
   Version, // --version
};

// Scans argv[1] to argv[argc - 1] for an argument that is exactly "--help", "-h" or
// "--version"; the first one met decides.
HelpRequest FindHelpRequest(int argc, char** argv);

// When the command line asks for help or the version, prints only the usage text or only the
// version line to standard output and returns true (the program then ends with status 0);
// otherwise prints nothing and returns false.
bool AnswerHelpRequest(int argc, char** argv);
