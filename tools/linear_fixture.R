# Writes the study for the linear-regression tests: 120 persons with two covariates (age,
# bmi, a few missing), three quantitative traits (height and ldl, each with missing values,
# and empty, missing for everyone) and ten markers: effects on height (rs1, rs3, rs7), a tiny
# effect (rs8), null markers with missing dosages (rs2, rs6 below the quality cut-off), a
# constant dosage (rs4), a rare marker (rs5), a dosage that is constant once its missing
# values are left out (rs9) and one that hardly varies around 2 (rs10).
#
# Usage: Rscript tools/linear_fixture.R folder [status folder]
#
# With a second folder, also writes there the same persons and markers with a disease status
# (T2D, from height where it is known) before the covariates and height as the only trait.

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."
dir.create(folder, showWarnings = FALSE, recursive = TRUE)
set.seed(2026)

n <- 120
age <- round(rnorm(n, 50, 10), 1)
bmi <- round(rnorm(n, 25, 4), 2)
markers <- paste0("rs", 1:10)
freqs <- c(0.3, 0.45, 0.25, 0.5, 0.02, 0.4, 0.35, 0.3, 0.5, 0.5)
imputed <- function(f) {
  g <- rbinom(n, 2, f)
  round(pmin(2, pmax(0, g + rnorm(n, 0, 0.15))), 3)
}
D <- sapply(freqs, imputed)
D[, 4] <- 1
D[, 9] <- 2
D[, 10] <- 2
D[sample(n, 6), 10] <- 1.9
trueD <- D
D[sample(n, 10), 2] <- -9
D[sample(n, 5), 3] <- -9
D[sample(n, 8), 6] <- -9
D[sample(n, 7), 7] <- -9
D[sample(n, 4), 9] <- -9
D[sample(n, 3), 9] <- 1.5
D[D[, 9] == 1.5, 9] <- -9  # every other value of rs9 is 2

height <- 150 + 0.3 * age + 0.6 * bmi + 2.5 * trueD[, 1] + 1.2 * trueD[, 3] -
  1.8 * trueD[, 7] + 0.01 * trueD[, 8] + rnorm(n, 0, 3)
ldl <- 3 + 0.02 * age + 0.4 * trueD[, 3] + rnorm(n, 0, 0.8)

text <- function(x, digits) formatC(x, format = "f", digits = digits)
heightText <- text(height, 2)
heightText[sample(n, 12)] <- "NA"
ldlText <- text(ldl, 3)
ldlText[sample(n, 4)] <- "x"
ldlText[sample(n, 2)] <- "-99.999"
ageText <- text(age, 1)
ageText[sample(n, 2)] <- "x"
bmiText <- text(bmi, 2)
bmiText[sample(n, 3)] <- "NA"

writeLines(c("C age", "T height", "C bmi", "T ldl", "T empty"), file.path(folder, "pheno.dat"))
famid <- sprintf("FAM%03d", 1:n)
ped <- paste(famid, 1, 0, 0, sample(1:2, n, replace = TRUE), ageText, heightText, bmiText,
             ldlText, "NA")
writeLines(ped, file.path(folder, "pheno.ped"))

observed <- function(m) { d <- D[, m]; d[d != -9] }
freq1 <- sapply(seq_along(markers), function(m) mean(observed(m)) / 2)
rsq <- c(0.95, 0.81, 0.88, 0.5, 0.62, 0.00005, 0.9, 0.93, 0.7, 0.66)
info <- data.frame(SNP = markers, Al1 = "A", Al2 = "G", Freq1 = sprintf("%.4f", freq1),
                   MAF = sprintf("%.4f", pmin(freq1, 1 - freq1)), Quality = "0.9000",
                   Rsq = sprintf("%.5f", rsq))
write.table(info, file.path(folder, "sample.mlinfo"), sep = "\t", quote = FALSE,
            row.names = FALSE)

# Dosage lines: every person but the last, plus a person who is not in the pedigree.
doseText <- apply(D, c(1, 2), function(v) if (v == -9) "-9" else text(v, 3))
lines <- paste(paste0(famid, "->1"), "ML_DOSE", apply(doseText, 1, paste, collapse = " "))
lines <- c(lines[-n], paste("OTHER->1", "ML_DOSE", paste(rep("1.000", 10), collapse = " ")))
writeLines(lines, file.path(folder, "sample.mldose"))

if (length(args) >= 2) {
  other <- args[2]
  dir.create(other, showWarnings = FALSE, recursive = TRUE)
  status <- ifelse(heightText == "NA", sample(0:2, n, replace = TRUE),
                   ifelse(height > median(height), 2, 1))
  writeLines(c("A T2D", "C age", "C bmi", "T height"), file.path(other, "pheno.dat"))
  writeLines(paste(famid, 1, 0, 0, 1, status, ageText, bmiText, heightText),
             file.path(other, "pheno.ped"))
  invisible(file.copy(file.path(folder, c("sample.mlinfo", "sample.mldose")), other,
                     overwrite = TRUE))
}
