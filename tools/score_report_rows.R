# The report rows of a --score run on a study of one disease status with covariates, from R:
# the score test against glm's null model (epsilon 1e-14), with --spa its saddle-point p-value
# (score_spa.R; the carriers' terms alone where fewer than 5% of the persons carry), and with a
# threshold the row of the full run (the rows of its report, given) for the markers of p at or
# below it and for those the score test cannot test; with FIRTH (R's Firth fits of the study,
# tests/reference/firth/firth.tsv) those rows are Firth's fits instead (--firth).
#
# Rscript tools/score_report_rows.R STUDY FULL_REPORT spa|score [THRESHOLD [FIRTH]]
#   e.g. Rscript tools/score_report_rows.R tests/e2e/studies/firth tests/e2e/firth-off/expected.out spa
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                 "score_spa.R"))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
full <- readLines(args[2])
saddle <- args[3] == "spa"
threshold <- if (length(args) >= 4) as.numeric(args[4]) else NA
firth <- if (length(args) >= 5) read.delim(args[5]) else NULL
ped <- read.table(file.path(dir, "pheno.ped"), col.names = c("fam", "id", "fa", "mo", "sex", "T2D", "age", "bmi"))
dose <- read.table(file.path(dir, "sample.mldose"))
info <- read.table(file.path(dir, "sample.mlinfo"), header = TRUE)
y <- ped$T2D - 1
n <- length(y)
decimals <- function(v) if (v > -99.9995 && v < 999.9995) 3 else if (v > -999.995 && v < 9999.995) 2 else if (v > -9999.95 && v < 99999.95) 1 else 0
null <- glm(y ~ age + bmi, family = binomial, data = ped, control = glm.control(epsilon = 1e-14, maxit = 100))
mu <- fitted(null)
W <- mu * (1 - mu)
X <- cbind(1, ped$age, ped$bmi)
firthRow <- function(head, r) {
  if (r$fit != "converges") return(paste0(head, " NA      NA      NA      NA        NA          NA      NA"))
  b <- r$b_dosage; se <- r$se_dosage; lr <- r$lrchisq
  chisq <- (b / se)^2
  p <- if (chisq > 0) pchisq(chisq, 1, lower.tail = FALSE) else 1
  lrp <- if (lr > 0) pchisq(lr, 1, lower.tail = FALSE) else 1
  db <- decimals(b)
  paste0(head, sprintf("% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g", db, b, db, exp(b), decimals(se), se, chisq, p),
         sprintf("%-7.4f %-7.4g", lr, lrp))
}
for (m in seq_len(nrow(info))) {
  name <- info$SNP[m]
  fullRow <- grep(sprintf("^T2D     \t%-16s", name), full, value = TRUE)
  # The dosages as the program keeps them: 4-byte floats.
  g <- readBin(writeBin(dose[[m + 2]], raw(), size = 4), "double", size = 4, n = n)
  head <- sprintf("%-8s\t%-16s%-9s%s   %s   ", "T2D", name, paste0(info$Al1[m], ",", info$Al2[m]),
                  if (info$Freq1[m] < 1) sprintf(".%04.0f", info$Freq1[m] * 10000) else "1.000",
                  sprintf(".%04.0f", info$Rsq[m] * 10000))
  if (!is.null(firth)) fullRow <- firthRow(head, firth[firth$marker == name, ])
  gt <- g - X %*% solve(t(X) %*% (W * X), t(X) %*% (W * g))
  s <- sum(gt * (y - mu))
  v <- sum(W * gt^2)
  # A dosage the covariates explain (a constant) has no test.
  if (!(v > 1e-12 * sum(W * g^2))) {
    cat(if (!is.na(threshold)) fullRow else paste0(head, " NA      NA      NA      NA        NA          NA      NA"), "\n", sep = "")
    next
  }
  chisq <- s^2 / v
  log10p <- -pchisq(chisq, 1, lower.tail = FALSE, log.p = TRUE) / log(10)
  if (saddle && abs(s) / sqrt(v) >= 2) {
    h <- if (mean(g) > 1) 2 - g else g
    hgt <- if (mean(g) > 1) -gt else gt
    carrier <- h != 0
    spaP <- if (sum(carrier) < 0.05 * n) spa(s, hgt[carrier], mu[carrier], v - sum(W[carrier] * hgt[carrier]^2))
            else spa(s, hgt, mu)
    if (!is.na(spaP)) {
      log10p <- spaP
      chisq <- qchisq(-log10p * log(10), 1, lower.tail = FALSE, log.p = TRUE)
    }
  }
  p <- 10^-log10p
  if (!is.na(threshold) && p <= threshold) {
    cat(fullRow, "\n", sep = "")
    next
  }
  b <- s / v
  se <- abs(b) / sqrt(chisq)
  db <- decimals(b)
  cat(head, sprintf("% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g", db, b, db, exp(b), decimals(se), se, chisq, p),
      "        NA      NA\n", sep = "")
}
