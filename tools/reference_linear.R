# Independent reference fit for quantitative traits: reads a study folder (pheno.dat,
# pheno.ped, sample.mlinfo, sample.mldose) and fits, per quantitative trait (T item) and
# marker, lm(trait ~ covariates + dosage) and the null model without the dosage on the same
# rows. Writes one tab-separated row per trait and marker with 17 significant digits (NA
# where lm finds no coefficient for the dosage or no residual variance), and, when a report
# file is named, the trait sections of the report in its layout.
#
# Usage: Rscript reference_linear.R folder [output file] [report file] [--verbose] [--frequency]
#        [--single]
# (defaults: the current folder and lm.tsv inside it; no report). --verbose prints the
# persons per row in place of the sample-size line, --frequency the allele frequency among
# the persons analysed. --single rounds every dosage to the nearest single-precision number
# first, as the program keeps dosages in memory (4-byte floats), so that its results table
# can be compared at full precision.
#
# The persons analysed for a trait are those with a trait value, every covariate present and a
# dosage line; per marker the rows whose dosage is exactly -9 are left out. A value is missing
# when it reads "-99.999" or is not wholly a finite number ("x", "NA").

allArgs <- commandArgs(trailingOnly = TRUE)
flags <- allArgs[startsWith(allArgs, "--")]
args <- allArgs[!startsWith(allArgs, "--")]
folder <- if (length(args) >= 1) args[1] else "."
output <- if (length(args) >= 2) args[2] else file.path(folder, "lm.tsv")
reportFile <- if (length(args) >= 3) args[3] else ""
verbose <- "--verbose" %in% flags
withFrequency <- "--frequency" %in% flags
single <- "--single" %in% flags
rsqCutoff <- 0.0001

dat <- strsplit(trimws(readLines(file.path(folder, "pheno.dat"))), "[ \t]+")
dat <- Filter(function(x) length(x) >= 2 && nchar(x[1]) > 0, dat)
types <- toupper(substr(sapply(dat, `[`, 1), 1, 1))
itemNames <- sapply(dat, `[`, 2)
if (any(!types %in% c("A", "C", "T")))
  stop("only affection (A), covariate (C) and trait (T) items are supported")
traits <- itemNames[types == "T"]
covariates <- itemNames[types == "C"]

pedLines <- trimws(readLines(file.path(folder, "pheno.ped")))
pedLines <- pedLines[nchar(pedLines) > 0]
ped <- do.call(rbind, lapply(strsplit(pedLines, "[ \t]+"), function(x) x[1:(5 + length(itemNames))]))
ped <- matrix(ped, nrow = length(pedLines))
colnames(ped) <- c("famid", "pid", "fatid", "motid", "sex", itemNames)
key <- toupper(paste0(ped[, "famid"], "->", ped[, "pid"]))

numeric <- function(text) {
  value <- suppressWarnings(as.numeric(text))
  value[text == "-99.999" | !is.finite(value)] <- NA
  value
}
cov <- matrix(sapply(covariates, function(name) numeric(ped[, name])), nrow = nrow(ped))

info <- read.table(file.path(folder, "sample.mlinfo"), header = TRUE, colClasses = "character")
markers <- info[, 1]

doseText <- strsplit(trimws(readLines(file.path(folder, "sample.mldose"))), "[ \t]+")
doseText <- Filter(function(x) length(x) == length(markers) + 2, doseText)
doseKeys <- toupper(sapply(doseText, `[`, 1))
dosages <- matrix(t(sapply(doseText, function(x) as.numeric(x[-(1:2)]))), nrow = length(doseText))
lastOf <- tapply(seq_along(doseKeys), doseKeys, max)
if (single)
  dosages[] <- readBin(writeBin(as.vector(dosages), raw(), size = 4), "double", size = 4,
                       n = length(dosages))

digits17 <- function(x) if (is.na(x)) "NA" else sprintf("%.17g", x)
decimals <- function(v) {
  if (v > -99.9995 && v < 999.9995) 3 else if (v > -999.995 && v < 9999.995) 2
  else if (v > -9999.95 && v < 99999.95) 1 else 0
}
piece <- function(v) if (v < 1) sprintf(".%04.0f", v * 10000) else "1.000"

terms <- paste0("x", seq_along(covariates))
fullModel <- reformulate(c(terms, "dosage"), response = "y")
nullModel <- reformulate(if (length(terms) > 0) terms else "1", response = "y")
rows <- list()
report <- character()
for (trait in traits) {
  value <- numeric(ped[, trait])
  selected <- which(!is.na(value) & rowSums(is.na(cov)) == 0 & key %in% names(lastOf))
  if (length(selected) == 0) {
    report <- c(report, sprintf("Quantitative Trait: %s -- No individuals with phenotype and covariate data\n\n", trait))
    next
  }
  if (!verbose) report <- c(report, sprintf("%-8s\tSAMPLE-SIZE\t%d persons\n", trait, length(selected)))
  y <- value[selected]
  X <- cov[selected, , drop = FALSE]
  D <- dosages[lastOf[key[selected]], , drop = FALSE]
  for (m in seq_along(markers)) {
    keep <- D[, m] != -9
    data <- data.frame(y = y[keep], X[keep, , drop = FALSE], dosage = D[keep, m])
    names(data) <- c("y", terms, "dosage")
    full <- lm(fullModel, data = data)
    null <- lm(nullModel, data = data)
    n <- nrow(data)
    b <- unname(coef(full)["dosage"])
    rssFull <- deviance(full)
    rssNull <- deviance(null)
    fitted <- !is.na(b) && full$df.residual > 0 && rssFull > 0
    se <- wald <- lr <- NA
    if (fitted) {
      se <- sqrt(vcov(full)["dosage", "dosage"])
      wald <- (b / se)^2
      lr <- n * log(rssNull / rssFull)
    } else {
      b <- NA
    }
    p <- if (fitted) pchisq(wald, 1, lower.tail = FALSE) else NA
    lrp <- if (fitted) pchisq(lr, 1, lower.tail = FALSE) else NA
    rows[[length(rows) + 1]] <- c(trait, markers[m], n, digits17(b), digits17(se),
                                  digits17(wald), digits17(p), digits17(lr), digits17(lrp),
                                  digits17(rssNull), digits17(if (fitted) rssFull else NA))

    rsq <- as.numeric(info[m, 7])
    row <- sprintf("%-8s\t%-16s%-9s%s", trait, markers[m], paste0(info[m, 2], ",", info[m, 3]),
                   piece(as.numeric(info[m, 4])))
    if (withFrequency) {
      f <- sum(data$dosage) * 0.5 / n
      row <- paste0(row, "(", if (is.finite(f)) sprintf(".%04.0f", f * 10000) else "NA", ")")
    }
    row <- paste0(row, if (rsq < 1) sprintf("   .%04.0f   ", rsq * 10000) else "   1.000   ")
    if (fitted && rsq > rsqCutoff) {
      db <- decimals(b)
      row <- paste0(row, sprintf("% -8.*f %-7s %-7.*f %-9.4f %-11.4g", db, b, "NA",
                                 decimals(se), se, wald, if (wald > 0) p else 1),
                    sprintf("%-7.4f %-7.4g", lr, if (lr > 0) lrp else 1))
    } else {
      row <- paste0(row, " NA      NA      NA      NA        NA  ", "        NA      NA")
    }
    if (verbose) row <- paste0(row, sprintf("%6d %9s", n, "NA"))
    report <- c(report, paste0(row, "\n"))
  }
}
table <- do.call(rbind, rows)
colnames(table) <- c("trait", "marker", "n", "effect", "stderr", "waldchisq", "pvalue",
                     "lrchisq", "lrpvalue", "rssnull", "rssfull")
write.table(table, output, sep = "\t", quote = FALSE, row.names = FALSE)
if (nchar(reportFile) > 0) cat(report, file = reportFile, sep = "")
