# The report rows of a --score --quantitative run on the linear study (tests/e2e/studies/linear:
# covariates age and bmi, traits height and ldl), from R: per trait and marker, on the persons
# with the trait, the covariates and a dosage, S = g~'r and Var = sigma0^2 g~'g~ with r the
# residuals of lm(trait ~ age + bmi), sigma0^2 = RSS0 / (n - 3) and g~ the residuals of
# lm(g ~ age + bmi); BETA = S / g~'g~ (the one-step estimate, in the trait's units), SE =
# |BETA| / sqrt(chi-square) = sigma0 / sqrt(g~'g~), the chi-square S^2 / Var. A marker at
# or below the quality cut-off (0.0001) or whose dosage the covariates explain prints NA.
#
# Rscript tools/score_trait_rows.R tests/e2e/studies/linear
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
ped <- read.table(file.path(dir, "pheno.ped"), na.strings = c("NA", "x", "-99.999"),
                  col.names = c("fam", "id", "fa", "mo", "sex", "age", "height", "bmi", "ldl", "empty"))
dose <- read.table(file.path(dir, "sample.mldose"))
info <- read.table(file.path(dir, "sample.mlinfo"), header = TRUE)
key <- paste0(ped$fam, "->", ped$id)
dose <- dose[match(key, dose[[1]]), ]
decimals <- function(v) if (v > -99.9995 && v < 999.9995) 3 else if (v > -999.995 && v < 9999.995) 2 else if (v > -9999.95 && v < 99999.95) 1 else 0
for (trait in c("height", "ldl")) {
  y <- ped[[trait]]
  persons <- !is.na(y) & !is.na(ped$age) & !is.na(ped$bmi) & !is.na(dose[[1]])
  cat(sprintf("%-8s\tSAMPLE-SIZE\t%d persons\n", trait, sum(persons)))
  for (m in seq_len(nrow(info))) {
    name <- info$SNP[m]
    head <- sprintf("%-8s\t%-16s%-9s%s   %s   ", trait, name, paste0(info$Al1[m], ",", info$Al2[m]),
                    if (info$Freq1[m] < 1) sprintf(".%04.0f", info$Freq1[m] * 10000) else "1.000",
                    sprintf(".%04.0f", info$Rsq[m] * 10000))
    # The dosages as the program keeps them: 4-byte floats.
    all <- dose[[m + 2]]
    rows <- persons & all != -9
    g <- readBin(writeBin(all[rows], raw(), size = 4), "double", size = 4, n = sum(rows))
    age <- ped$age[rows]
    bmi <- ped$bmi[rows]
    r <- residuals(lm(y[rows] ~ age + bmi))
    gt <- residuals(lm(g ~ age + bmi))
    sigma2 <- sum(r^2) / (sum(rows) - 3)
    v <- sigma2 * sum(gt^2)
    if (!(info$Rsq[m] > 0.0001) || !(sum(gt^2) > 1e-12 * sum(g^2))) {
      cat(head, " NA      NA      NA      NA        NA          NA      NA\n", sep = "")
      next
    }
    s <- sum(gt * r)
    b <- s / sum(gt^2)
    se <- sqrt(sigma2 / sum(gt^2))
    chisq <- s^2 / v
    p <- pchisq(chisq, 1, lower.tail = FALSE)
    cat(head, sprintf("% -8.*f %-7s %-7.*f %-9.4f %-11.4g", decimals(b), b, "NA", decimals(se), se,
                      chisq, p), "        NA      NA\n", sep = "")
  }
}
