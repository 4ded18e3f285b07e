# The result rows of the Newton method with the likelihood-ratio test, computed with R's glm
# and printed in the report's layout, for a study of one affection status and its covariates
# in the native layout:
#   Rscript tools/report_rows.R pheno.ped sample.mlinfo sample.mldose covariates
args <- commandArgs(trailingOnly = TRUE)
ped <- read.table(args[1], colClasses = "character")
info <- read.table(args[2], header = TRUE, colClasses = c("character", "character", "character", "numeric", "numeric", "numeric", "numeric"))
dose <- read.table(args[3], colClasses = "character")
ncov <- as.integer(args[4])
status <- as.integer(ped[[6]])
# Covariates "x" and -99.999 are missing.
covs <- sapply(seq_len(ncov), function(k) suppressWarnings(as.numeric(ped[[6 + k]])))
covs[!is.na(covs) & covs == -99.999] <- NA
keys <- toupper(paste0(ped[[1]], "->", ped[[2]]))
rowOf <- match(keys, toupper(dose[[1]]))
keep <- status != 0 & !is.na(rowOf) & apply(!is.na(covs), 1, all)
y <- status[keep] - 1
X <- covs[keep, , drop = FALSE]
decimals <- function(v) if (v > -99.9995 && v < 999.9995) 3 else if (v > -999.995 && v < 9999.995) 2 else if (v > -9999.95 && v < 99999.95) 1 else 0
piece <- function(v) if (v < 1) sprintf(".%04.0f", v * 10000) else "1.000"
cat(sprintf("%-8s\tSAMPLE-SIZE\t%d cases\t%d controls\n", "T2D", sum(y == 1), sum(y == 0)))
ctl <- glm.control(epsilon = 1e-12, maxit = 100)
for (m in seq_len(nrow(info))) {
  d <- as.numeric(dose[[m + 2]][rowOf[keep]])
  use <- d != -9
  head <- sprintf("%-8s\t%-16s%-9s%s   %s   ", "T2D", info$SNP[m], paste0(info$Al1[m], ",", info$Al2[m]),
                  piece(info$Freq1[m]), piece(info$Rsq[m]))
  full <- glm(y[use] ~ X[use, ] + d[use], family = binomial, control = ctl)
  null <- glm(y[use] ~ X[use, ], family = binomial, control = ctl)
  k <- ncov + 2
  b <- coef(full)[k]
  # A dosage without a coefficient of its own (constant) fails the fit; a quality at or below
  # the cut-off prints no statistics.
  if (is.na(b) || info$Rsq[m] <= 0.0001) {
    cat(head, " NA      NA      NA      NA        NA  ", "        NA      NA", "\n", sep = "")
    next
  }
  se <- sqrt(vcov(full)[k, k] + 1e-30)
  chisq <- (b / se)^2
  p <- if (chisq > 0) pchisq(chisq, 1, lower.tail = FALSE) else 1
  lr <- deviance(null) - deviance(full)
  lrp <- if (lr > 0) pchisq(lr, 1, lower.tail = FALSE) else 1
  db <- decimals(b)
  cat(head, sprintf("% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g", db, b, db, exp(b), decimals(se), se, chisq, p),
      sprintf("%-7.4f %-7.4g", lr, lrp), "\n", sep = "")
}
