# Writes the studies and reference values of the score-test unit tests: a 1% case study
# (2,000 persons, 20 cases), a 10% case study (3,000 persons, 300 cases) and a quantitative
# trait (400 persons), each with two covariates and rare and common markers, some of them
# associated; the 10% study has a marker whose p-value lies below 1e-300.
#
# Reference values, one line per marker:
#   rao    the score chi-square of a binary trait, R's Rao statistic of anova(null, full,
#          test = "Rao") with both models converged to epsilon 1e-14; for a trait the formula
#          S^2 / (sigma0^2 g~'g~) with the residuals of lm
#   normal -log10 of the normal p-value of that chi-square
#   spa    -log10 of the saddle-point p-value with the cumulant generating function over all
#          persons (the normal one where |S| / sqrt(Var) < 2)
#   fast   the same with the carriers' exact terms and a normal term for the rest
#   carriers the persons with g != 0 after flipping g to 2 - g when its mean exceeds 1
#   offset the Rao statistic with the offsets of <study>.offset in both models
#
# The saddle-point tail is computed here from its formulas, independently of the program:
# uniroot on K'(t) = s, Barndorff-Nielsen's w + log(v / w) / w, pnorm on the log scale.
#
# Usage: Rscript tools/score_fixture.R folder

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."
dir.create(folder, showWarnings = FALSE, recursive = TRUE)
set.seed(3535)

dosage <- function(n, f, noise = 0.1) {
  g <- rbinom(n, 2, f)
  carrier <- g > 0
  g[carrier] <- round(pmin(2, pmax(0.001, g[carrier] + rnorm(sum(carrier), 0, noise))), 3)
  g
}
common <- function(n, f) round(pmin(2, pmax(0, rbinom(n, 2, f) + rnorm(n, 0, 0.1))), 3)

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                 "score_spa.R"))

binary <- function(name, n, cases, rare, strong = FALSE) {
  age <- round(rnorm(n, 0, 1), 3)
  sex <- rbinom(n, 1, 0.5)
  eta <- qlogis(cases / n) + 0.5 * age + 0.3 * sex
  y <- rbinom(n, 1, plogis(eta))
  G <- cbind(sapply(rare, function(f) dosage(n, f)),
             sapply(c(0.2, 0.35), function(f) common(n, f)))
  # Associated markers: a rare one enriched in cases, a common one with a large effect.
  G <- cbind(G, ifelse(y == 1 & runif(n) < 0.15, 1, 0) + dosage(n, 0.002))
  G[, ncol(G)] <- pmin(G[, ncol(G)], 2)
  G <- cbind(G, round(pmin(2, pmax(0, rbinom(n, 2, ifelse(y == 1, 0.5, 0.3)) +
                                       rnorm(n, 0, 0.05))), 3))
  # A marker with most dosages at 2 (flipped) and few carriers of the other allele.
  G <- cbind(G, 2 - dosage(n, 0.01))
  if (strong)
    G <- cbind(G, round(pmin(2, pmax(0, ifelse(y == 1, rbinom(n, 2, 0.995),
                                               rbinom(n, 2, 0.04)) + rnorm(n, 0, 0.02))), 3))
  write.table(cbind(y, age, sex, G), file.path(folder, paste0(name, ".data")),
              row.names = FALSE, col.names = FALSE)
  ctl <- glm.control(epsilon = 1e-14, maxit = 100)
  o <- round(0.5 * cos(seq_len(n)), 4)
  write.table(o, file.path(folder, paste0(name, ".offset")), row.names = FALSE,
              col.names = FALSE)
  nullOffset <- glm(y ~ age + sex, family = binomial, control = ctl, offset = o)
  null <- glm(y ~ age + sex, family = binomial, control = ctl)
  mu <- fitted(null)
  W <- mu * (1 - mu)
  X <- cbind(1, age, sex)
  out <- NULL
  for (j in seq_len(ncol(G))) {
    g <- G[, j]
    full <- glm(y ~ age + sex + g, family = binomial, control = ctl)
    rao <- anova(null, full, test = "Rao")$Rao[2]
    fullOffset <- glm(y ~ age + sex + g, family = binomial, control = ctl, offset = o)
    raoOffset <- anova(nullOffset, fullOffset, test = "Rao")$Rao[2]
    h <- if (mean(g) > 1) 2 - g else g
    gt <- h - X %*% solve(t(X) %*% (W * X), t(X) %*% (W * h))
    s <- sum(gt * (y - mu))
    v <- sum(W * gt^2)
    normal <- -pchisq(s^2 / v, 1, lower.tail = FALSE, log.p = TRUE) / log(10)
    carrier <- h != 0
    if (abs(s) / sqrt(v) < 2) {
      exact <- normal
      fast <- normal
    } else {
      exact <- spa(s, gt, mu)
      fast <- spa(s, gt[carrier], mu[carrier], v - sum(W[carrier] * gt[carrier]^2))
    }
    out <- rbind(out, data.frame(marker = j, rao = sprintf("%.15g", rao),
                                 normal = sprintf("%.15g", normal),
                                 spa = sprintf("%.15g", exact), fast = sprintf("%.15g", fast),
                                 carriers = sum(carrier),
                                 offset = sprintf("%.15g", raoOffset)))
  }
  write.table(out, file.path(folder, paste0(name, ".expected")), row.names = FALSE,
              quote = FALSE, sep = "\t")
}

binary("cases1", 2000, 20, c(0.001, 0.002, 0.004, 0.008, 0.012, 0.02, 0.05))
binary("cases10", 3000, 300, c(0.001, 0.003, 0.006, 0.01, 0.015, 0.03), strong = TRUE)

# A quantitative trait: the score chi-square of the formula with lm's residuals.
n <- 400
age <- round(rnorm(n, 0, 1), 3)
sex <- rbinom(n, 1, 0.5)
G <- cbind(sapply(c(0.005, 0.02), function(f) dosage(n, f)),
           sapply(c(0.2, 0.4), function(f) common(n, f)))
trait <- round(1 + 0.4 * age - 0.2 * sex + 0.3 * G[, 3] + rnorm(n), 4)
write.table(cbind(trait, age, sex, G), file.path(folder, "trait.data"), row.names = FALSE,
            col.names = FALSE)
fit <- lm(trait ~ age + sex)
r <- residuals(fit)
sigma2 <- sum(r^2) / (n - 3)
out <- NULL
for (j in seq_len(ncol(G))) {
  gt <- residuals(lm(G[, j] ~ age + sex))
  chisq <- sum(gt * r)^2 / (sigma2 * sum(gt^2))
  out <- rbind(out, data.frame(marker = j, rao = sprintf("%.15g", chisq)))
}
write.table(out, file.path(folder, "trait.expected"), row.names = FALSE, quote = FALSE,
            sep = "\t")
