# The rows of the report of the Firth study with --firth, from R: glm where the Newton fit
# converges with an effect of at most 15 in absolute value, Firth's fit (firth.tsv) otherwise.
# Rscript tools/firth_report_rows.R tests/e2e/firth-fallback tests/reference/firth/firth.tsv
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
ped <- read.table(file.path(dir, "pheno.ped"), col.names = c("fam", "id", "fa", "mo", "sex", "T2D", "age", "bmi"))
dose <- read.table(file.path(dir, "sample.mldose"))
info <- read.table(file.path(dir, "sample.mlinfo"), header = TRUE)
firth <- read.delim(args[2])
y <- ped$T2D - 1
decimals <- function(v) if (v > -99.9995 && v < 999.9995) 3 else if (v > -999.995 && v < 9999.995) 2 else if (v > -9999.95 && v < 99999.95) 1 else 0
fmtp <- function(x) sprintf("%-11.4g", x)
null <- glm(y ~ age + bmi, family = binomial, data = ped, control = glm.control(epsilon = 1e-12, maxit = 100))
for (m in seq_len(nrow(info))) {
  d <- dose[[m + 2]]
  name <- info$SNP[m]
  head <- sprintf("%-8s\t%-16s%-9s%s   %s   ", "T2D", name, paste0(info$Al1[m], ",", info$Al2[m]),
                  if (info$Freq1[m] < 1) sprintf(".%04.0f", info$Freq1[m] * 10000) else "1.000",
                  sprintf(".%04.0f", info$Rsq[m] * 10000))
  fit <- suppressWarnings(glm(y ~ ped$age + ped$bmi + d, family = binomial, control = glm.control(epsilon = 1e-12, maxit = 100)))
  b <- coef(fit)[4]
  r <- firth[firth$marker == name, ]
  fallback <- is.na(b) || !fit$converged || abs(b) > 15
  if (fallback) {
    if (r$fit != "converges") { cat(head, " NA      NA      NA      NA        NA          NA      NA\n", sep = ""); next }
    b <- r$b_dosage; se <- r$se_dosage; lr <- 2 * (r$pll - r$null_pll)
  } else {
    se <- sqrt(vcov(fit)[4, 4] + 1e-30); lr <- deviance(null) - deviance(fit)
  }
  chisq <- (b / se)^2
  p <- if (chisq > 0) pchisq(chisq, 1, lower.tail = FALSE) else 1
  lrp <- if (lr > 0) pchisq(lr, 1, lower.tail = FALSE) else 1
  db <- decimals(b)
  cat(head, sprintf("% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g", db, b, db, exp(b), decimals(se), se, chisq, p),
      sprintf("%-7.4f %-7.4g", lr, lrp), "\n", sep = "")
}
