# Independent reference fit for the association results: reads a study folder (pheno.dat,
# pheno.ped, sample.mlinfo, sample.mldose or sample.mldose.gz) and fits, per disease status
# and marker, glm(status ~ covariates + dosage, family = binomial) and the null model without
# the dosage on the same rows. Writes one tab-separated row per status and marker.
#
# Usage: Rscript reference_fit.R [study folder] [output file]
# (defaults: the current folder and glm.tsv inside it)
#
# The persons analysed for a status are those with a known status (1 or 2), every covariate
# present and a dosage line; per marker the rows whose dosage is exactly -9 are left out.

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."
output <- if (length(args) >= 2) args[2] else file.path(folder, "glm.tsv")

# Data-description file: one item per line, the type letter first, then the name.
dat <- strsplit(trimws(readLines(file.path(folder, "pheno.dat"))), "[ \t]+")
dat <- Filter(function(x) length(x) >= 2 && nchar(x[1]) > 0, dat)
types <- toupper(substr(sapply(dat, `[`, 1), 1, 1))
itemNames <- sapply(dat, `[`, 2)
if (any(!types %in% c("A", "C")))
  stop("only affection (A) and covariate (C) items are supported")
affections <- itemNames[types == "A"]
covariates <- itemNames[types == "C"]

# Pedigree file: five identifying columns, then one column per item, all read as text.
pedLines <- trimws(readLines(file.path(folder, "pheno.ped")))
pedLines <- pedLines[nchar(pedLines) > 0]
ped <- do.call(rbind, lapply(strsplit(pedLines, "[ \t/]+"), function(x) x[1:(5 + length(itemNames))]))
ped <- matrix(ped, nrow = length(pedLines))
colnames(ped) <- c("famid", "pid", "fatid", "motid", "sex", itemNames)
key <- toupper(paste0(ped[, "famid"], "->", ped[, "pid"]))

# A covariate is missing when it reads "-99.999" exactly or is not wholly a number.
numeric <- function(text) {
  value <- suppressWarnings(as.numeric(text))
  value[text == "-99.999"] <- NA
  value
}
cov <- matrix(sapply(covariates, function(name) numeric(ped[, name])), nrow = nrow(ped))

# Marker information: a header line, then name, alleles, frequency, ..., r-squared.
info <- read.table(file.path(folder, "sample.mlinfo"), header = TRUE, colClasses = "character")
markers <- info[, 1]

# Dosage lines: key, a second field, one dosage per marker; the last line of a key wins.
doseFile <- file.path(folder, "sample.mldose")
if (!file.exists(doseFile)) doseFile <- paste0(doseFile, ".gz")
connection <- gzfile(doseFile)
doseText <- strsplit(trimws(readLines(connection)), "[ \t]+")
close(connection)
doseText <- Filter(function(x) length(x) == length(markers) + 2, doseText)
doseKeys <- toupper(sapply(doseText, `[`, 1))
dosages <- t(sapply(doseText, function(x) as.numeric(x[-(1:2)])))
dosages <- matrix(dosages, nrow = length(doseText))
lastOf <- tapply(seq_along(doseKeys), doseKeys, max)

digits17 <- function(x) sprintf("%.17g", x)
control <- glm.control(epsilon = 1e-12, maxit = 100)
terms <- paste0("x", seq_along(covariates))
fullModel <- reformulate(c(terms, "dosage"), response = "y")
nullModel <- reformulate(if (length(terms) > 0) terms else "1", response = "y")
rows <- list()
for (status in affections) {
  code <- suppressWarnings(as.integer(ped[, status]))
  code[is.na(code)] <- 0
  selected <- which(code != 0 & rowSums(is.na(cov)) == 0 & key %in% names(lastOf))
  y <- code[selected] - 1
  X <- cov[selected, , drop = FALSE]
  D <- dosages[lastOf[key[selected]], , drop = FALSE]
  statusCases <- sum(y == 1)
  statusControls <- sum(y == 0)
  for (m in seq_along(markers)) {
    keep <- D[, m] != -9
    data <- data.frame(y = y[keep], X[keep, , drop = FALSE], dosage = D[keep, m])
    names(data) <- c("y", terms, "dosage")
    full <- glm(fullModel, family = binomial, data = data, control = control)
    null <- glm(nullModel, family = binomial, data = data, control = control)
    b <- unname(coef(full)["dosage"])
    se <- sqrt(vcov(full)["dosage", "dosage"])
    wald <- (b / se)^2
    lr <- null$deviance - full$deviance
    rows[[length(rows) + 1]] <- c(
      status, markers[m], info[m, 2], info[m, 3], info[m, 4], info[m, 7],
      statusCases, statusControls, sum(data$y == 1), sum(data$y == 0),
      digits17(b), digits17(exp(b)), digits17(se), digits17(wald),
      digits17(pchisq(wald, 1, lower.tail = FALSE)),
      digits17(lr), digits17(pchisq(lr, 1, lower.tail = FALSE)))
  }
}
table <- do.call(rbind, rows)
colnames(table) <- c("trait", "marker", "allele1", "allele2", "freq1", "rsq",
                     "statuscases", "statuscontrols", "cases", "controls",
                     "effect", "or", "stderr", "waldchisq", "pvalue", "lrchisq", "lrpvalue")
write.table(table, output, sep = "\t", quote = FALSE, row.names = FALSE)
