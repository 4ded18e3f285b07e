# Independent reference fit for Firth's penalized logistic regression: reads a study folder
# (pheno.dat, pheno.ped, sample.mlinfo, sample.mldose) and fits, per disease status and
# marker, the full model status ~ covariates + dosage and the null model without the dosage
# on the same rows by Firth's method (the maximum of l*(b) = l(b) + 0.5 log det I(b)). Writes
# one tab-separated row per status and marker, numbers with 17 significant digits.
#
# Usage: Rscript firth_reference.R [study folder] [output file]
# (defaults: the current folder and firth.tsv inside it)
#
# Two fits are made of every model:
# - brglm2's glm(..., method = "brglmFit", type = "AS_mean"), Firth's estimator for the logit
#   link, with a tolerance of 1e-12;
# - a Newton-Raphson iteration on the modified score U*(b) = X'(y - p + h (1/2 - p)), h the
#   diagonal of the hat matrix W^(1/2) X (X'WX)^-1 X' W^(1/2), from all coefficients 0: a step
#   whose largest element exceeds 5 is scaled down to 5, the step is halved (at most 25 times)
#   while l* rises by less than a quarter of U*'step (U* is the gradient of l*; the change of
#   l* is computed term by term), converged when the largest absolute step and the largest
#   absolute element of U* are both below 1e-12, at most 100 iterations; it fails when an
#   information matrix is singular. Halving only while l* decreases does not suffice: where
#   the information understates the curvature of l* by a factor near 2 (the lone carrier of a
#   rare marker) the full steps jump back and forth across the maximum.
# brglm2 starts from the maximum-likelihood fit, which does not exist under separation; where
# it does not converge from there it is run again from all coefficients 0. The iteration
# converges linearly and, where the estimate is large, may stop at the rounding of its step
# short of 1e-12; it is then run to 1e-11 or 1e-10. Where both converge they must agree to
# 1e-9, or 1000 times the looser tolerance (relative, on every coefficient and standard
# error), or the script stops; column `checked` gives the tolerance at which they agreed
# ("no": not checked). A row takes brglm2's estimate where it converges and the iteration's
# otherwise (column `source`); the standard errors are the square roots of the diagonal of
# I(b)^-1 and the penalized log-likelihood is l*(b), both at that estimate. A model that neither fit can estimate (a
# dosage that is a multiple of the intercept) has fit `fails` and NA numbers.
#
# The persons analysed for a status are those with a known status (1 or 2), every covariate
# present and a dosage line; per marker the rows whose dosage is exactly -9 are left out.

suppressPackageStartupMessages(library(brglm2))

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."
output <- if (length(args) >= 2) args[2] else file.path(folder, "firth.tsv")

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
ped <- do.call(rbind, lapply(strsplit(pedLines, "[ \t/]+"),
                             function(x) x[1:(5 + length(itemNames))]))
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

# Marker information: a header line, then the marker name first.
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

# The model at b: probabilities, weights, information matrix, its Cholesky factor (NULL when
# singular: a pivot at or below 1e-10 of its diagonal element, 1 - R^2 of the column on the
# ones before it) and l*(b).
penalized <- function(X, y, b) {
  eta <- drop(X %*% b)
  p <- plogis(eta)
  w <- p * (1 - p)
  information <- crossprod(X, w * X)
  factor <- tryCatch(chol(information), error = function(e) NULL)
  if (!is.null(factor) && !all(is.finite(factor) & diag(factor)^2 > 1e-10 * diag(information)))
    factor <- NULL
  l <- sum(ifelse(y == 1, plogis(eta, log.p = TRUE), plogis(-eta, log.p = TRUE)))
  value <- if (is.null(factor)) -Inf else l + sum(log(diag(factor)))
  list(value = value, information = information, factor = factor, p = p, w = w)
}

# l*(b + step) - l*(b), computed term by term so that it keeps its precision where the two
# values of l* agree to their last digits. With q = p(b) and d the change of the linear
# predictor: log(1 + e^(eta + d)) - log(1 + e^eta) = log1p(q expm1(d)), the probability moves
# by q (1 - q) expm1(d) / (1 + q expm1(d)) (for d > 0 both over expm1(-d)), the weight by
# dp (1 - 2q - dp), and 0.5 log det(I + D) - 0.5 log det I = 0.5 log det(1 + E),
# E = R^-T D R^-1 for I = R'R, from a Cholesky factorisation that carries every pivot less one.
penalizedChange <- function(X, y, at, step) {
  d <- drop(X %*% step)
  q <- at$p
  em <- expm1(-abs(d))
  softplusChange <- ifelse(d > 0, d + log1p((1 - q) * em), log1p(q * em))
  dp <- ifelse(d > 0, -at$w * em / (1 + em * (1 - q)), at$w * em / (1 + q * em))
  Ri <- backsolve(at$factor, diag(ncol(X)))
  E <- t(Ri) %*% crossprod(X, dp * (1 - 2 * q - dp) * X) %*% Ri
  k <- ncol(X)
  G <- matrix(0, k, k)
  logDet <- 0
  for (j in 1:k) {
    for (i in j:k) {
      s <- E[i, j] - sum(G[i, seq_len(j - 1)] * G[j, seq_len(j - 1)])
      if (i > j) {
        G[i, j] <- s / G[j, j]
      } else {
        if (!(s > -1)) return(-Inf)
        logDet <- logDet + log1p(s)
        G[j, j] <- sqrt(1 + s)
      }
    }
  }
  sum(y * d - softplusChange) + 0.5 * logDet
}

# Firth's iteration by the rules above; NULL when it does not converge or an information
# matrix is singular.
firthIteration <- function(X, y, tolerance = 1e-12, maxIterations = 100) {
  b <- rep(0, ncol(X))
  at <- penalized(X, y, b)
  for (iteration in 0:maxIterations) {
    if (is.null(at$factor)) return(NULL)
    inverse <- chol2inv(at$factor)
    h <- at$w * rowSums((X %*% inverse) * X)
    score <- drop(crossprod(X, y - at$p + h * (0.5 - at$p)))
    step <- drop(inverse %*% score)
    if (!all(is.finite(c(step, score)))) return(NULL)
    if (max(abs(step)) < tolerance && max(abs(score)) < tolerance)
      return(list(b = b, se = sqrt(diag(inverse)), value = at$value, iterations = iteration))
    if (iteration == maxIterations) return(NULL)
    if (max(abs(step)) > 5) step <- step * 5 / max(abs(step))
    halvings <- 0
    while (!isTRUE(penalizedChange(X, y, at, step) >= 0.25 * sum(score * step)) && halvings < 25) {
      step <- step / 2
      halvings <- halvings + 1
    }
    b <- b + step
    at <- penalized(X, y, b)
  }
  NULL
}

# brglm2's fit, from its default start (the maximum-likelihood fit) or from all coefficients
# 0; NULL when it does not converge or drops a column.
brglmFit2 <- function(X, y, start = NULL) {
  data <- data.frame(y = y, X[, -1, drop = FALSE])
  fit <- tryCatch(suppressWarnings(glm(y ~ ., family = binomial, data = data, method = "brglmFit",
                                       type = "AS_mean", start = start,
                                       control = brglmControl(epsilon = 1e-12, maxit = 1000))),
                  error = function(e) NULL)
  if (is.null(fit) || !fit$converged || any(!is.finite(coef(fit)))) return(NULL)
  b <- unname(coef(fit))
  list(b = b, se = unname(sqrt(diag(vcov(fit)))), value = penalized(X, y, b)$value)
}

relative <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))
largest <- 0

# Both fits of one model; the row's estimate, standard errors and l*, where they came from,
# and the tolerance at which the iteration confirmed brglm2's estimate ("no" when it did not).
fitModel <- function(X, y, label) {
  byBrglm <- brglmFit2(X, y)
  source <- "brglm2"
  if (is.null(byBrglm)) {
    byBrglm <- brglmFit2(X, y, start = rep(0, ncol(X)))
    source <- "brglm2_start0"
  }
  checked <- "no"
  byIteration <- NULL
  for (tolerance in c(1e-12, 1e-11, 1e-10)) {
    byIteration <- firthIteration(X, y, tolerance)
    if (!is.null(byIteration)) break
  }
  if (!is.null(byBrglm) && !is.null(byIteration)) {
    difference <- max(relative(byIteration$b, byBrglm$b), relative(byIteration$se, byBrglm$se))
    largest <<- max(largest, difference)
    if (difference > max(1e-9, 1000 * tolerance))
      stop(sprintf("%s: brglm2 and the iteration differ by %g", label, difference))
    # brglm2's standard errors come from its own information matrix at its estimate; they
    # must match the formula's.
    check <- sqrt(diag(chol2inv(penalized(X, y, byBrglm$b)$factor)))
    if (relative(check, byBrglm$se) > 1e-9)
      stop(sprintf("%s: brglm2's standard errors are not those of I(b)^-1", label))
    checked <- format(tolerance)
  }
  if (!is.null(byBrglm)) return(c(byBrglm, source = source, checked = checked))
  if (!is.null(byIteration))
    return(c(byIteration, source = paste0("iteration_", format(tolerance)), checked = checked))
  NULL
}

digits17 <- function(x) sprintf("%.17g", x)
p <- length(covariates) + 2
columnNames <- c("intercept", covariates, "dosage")
numbers <- function(fit, count) {
  if (is.null(fit)) return(rep("NA", 2 * count + 1))
  c(digits17(fit$b), digits17(fit$se), digits17(fit$value))
}
rows <- list()
for (status in affections) {
  code <- suppressWarnings(as.integer(ped[, status]))
  code[is.na(code)] <- 0
  selected <- which(code != 0 & rowSums(is.na(cov)) == 0 & key %in% names(lastOf))
  y <- code[selected] - 1
  Z <- cbind(1, cov[selected, , drop = FALSE])
  D <- dosages[lastOf[key[selected]], , drop = FALSE]
  for (m in seq_along(markers)) {
    keep <- D[, m] != -9
    full <- fitModel(cbind(Z[keep, , drop = FALSE], D[keep, m]), y[keep], markers[m])
    null <- fitModel(Z[keep, , drop = FALSE], y[keep], paste(markers[m], "null"))
    lr <- if (is.null(full) || is.null(null)) "NA" else digits17(2 * (full$value - null$value))
    rows[[length(rows) + 1]] <- c(
      status, markers[m], sum(y[keep] == 1), sum(y[keep] == 0),
      if (is.null(full)) "fails" else "converges", if (is.null(full)) "NA" else full$source,
      if (is.null(full)) "no" else full$checked, numbers(full, p),
      if (is.null(null)) "NA" else null$source, if (is.null(null)) "no" else null$checked,
      numbers(null, p - 1), lr)
  }
}
table <- do.call(rbind, rows)
colnames(table) <- c("trait", "marker", "cases", "controls", "fit", "source", "checked",
                     paste0("b_", columnNames), paste0("se_", columnNames), "pll",
                     "null_source", "null_checked", paste0("null_b_", columnNames[-p]),
                     paste0("null_se_", columnNames[-p]), "null_pll", "lrchisq")
write.table(table, output, sep = "\t", quote = FALSE, row.names = FALSE)
cat(sprintf("largest relative difference between brglm2 and the iteration: %.3g\n", largest))
