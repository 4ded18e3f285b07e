# Writes the study for the check of Firth's penalized logistic regression: 120 persons, one
# disease status (T2D), covariates age and bmi, no missing values, and 15 markers chosen for
# the shapes that make the plain maximum-likelihood fit fail or strain: complete separation
# (either direction), quasi-complete separation (carriers only among cases or only among
# controls, an imputed version, ties on the boundary), rare markers (minor allele frequency
# below 1%), ordinary markers, and two constant dosages (a monomorphic marker and an
# uninformative imputation) on which every fit must fail.
#
# Usage: Rscript firth_fixture.R [output folder]   (default: the current folder)
#
# Writes pheno.dat, pheno.ped, sample.mlinfo and sample.mldose; the numbers come from R's
# random number generator with a fixed seed, so the files are the same on every run.

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."

set.seed(1993)
n <- 120
age <- round(rnorm(n, 55, 9), 1)
bmi <- round(rnorm(n, 27, 4), 1)
y <- rbinom(n, 1, plogis(-0.4 + 0.04 * (age - 55) + 0.08 * (bmi - 27)))
cases <- which(y == 1)
controls <- which(y == 0)

# Dosages are kept to three decimals, as a dosage file prints them.
clip <- function(d) round(pmin(2, pmax(0, d)), 3)
# An imputed dosage: genotype counts 0, 1, 2 with the given allele frequency, blurred.
imputed <- function(freq, count = n) clip(rbinom(count, 2, freq) + rnorm(count, 0, 0.08))
# Carriers of one copy among the persons `who`; everyone else 0.
carriers <- function(who) { d <- numeric(n); d[who] <- 1; d }

markers <- list()
add <- function(name, d) markers[[name]] <<- d

# Ordinary markers: no effect, an effect through different frequencies in cases and controls,
# and a dosage that follows age.
add("ord_null", imputed(0.3))
d <- numeric(n)
d[cases] <- imputed(0.45, length(cases))
d[controls] <- imputed(0.25, length(controls))
add("ord_effect", d)
add("ord_age", clip(1 + 0.5 * (age - 55) / 9 + rnorm(n, 0, 0.3)))
add("ord_low", imputed(0.04))

# Complete separation: every case above every control, and the reverse.
d <- numeric(n)
d[cases] <- runif(length(cases), 1.0, 2.0)
d[controls] <- runif(length(controls), 0, 0.9)
add("sep_up", clip(d))
d <- numeric(n)
d[cases] <- runif(length(cases), 0, 0.5)
d[controls] <- runif(length(controls), 0.6, 2.0)
add("sep_down", clip(d))

# Quasi-complete separation: carriers only among cases, only among controls, an imputed form
# (five cases near 1, background noise for everyone), and ties at the boundary value 1.
add("quasi_cases", carriers(cases[c(2, 9, 17, 30)]))
add("quasi_controls", carriers(controls[c(1, 5, 12, 20, 33, 41)]))
d <- clip(abs(rnorm(n, 0, 0.04))); d[cases[c(3, 8, 14, 22, 27)]] <- c(0.93, 1.012, 0.88, 1.1, 0.97)
add("quasi_imputed", d)
d <- numeric(n)
d[cases] <- runif(length(cases), 1.0, 2.0)
d[controls] <- runif(length(controls), 0, 1.0)
d <- clip(d); d[cases[1:3]] <- 1; d[controls[1:3]] <- 1
add("quasi_boundary", d)

# Rare markers (frequency below 1%): one carrier (a case), two carriers (a case and a
# control), and an imputed rare marker with small dosages everywhere.
add("rare_one", carriers(cases[5]))
add("rare_two", carriers(c(cases[6], controls[7])))
d <- clip(abs(rnorm(n, 0, 0.004))); d[cases[11]] <- 1.06; d[controls[13]] <- 0.91
add("rare_imputed", d)

# Constant dosages: the dosage column is a multiple of the intercept.
add("const_two", rep(2, n))
add("const_imputed", rep(0.614, n))

# pheno.dat and pheno.ped: one person per family; status 2 for a case, 1 for a control.
writeLines(c("A T2D", "C age", "C bmi"), file.path(folder, "pheno.dat"))
ids <- sprintf("F%03d", seq_len(n))
writeLines(sprintf("%s 1 0 0 %d %d %.1f %.1f", ids, 1 + (seq_len(n) %% 2), y + 1, age, bmi),
           file.path(folder, "pheno.ped"))

# sample.mlinfo: the frequency is that of the allele the dosage counts.
D <- do.call(cbind, markers)
freq <- colMeans(D) / 2
info <- sprintf("%s\tA\tG\t%.5f\t%.5f\t%.5f\t%.5f", names(markers), freq, pmin(freq, 1 - freq),
                0.95, 0.8)
writeLines(c("SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq", info), file.path(folder, "sample.mlinfo"))

# sample.mldose: key, type, one dosage per marker.
text <- apply(D, 1, function(r) paste(sprintf("%.3f", r), collapse = " "))
lines <- sprintf("%s->1 ML_DOSE %s", ids, text)
writeLines(lines, file.path(folder, "sample.mldose"))
